#pragma once
// The presets a command may write: the limits the window clamps its boxes to. A tool that takes a preset
// from outside (the command line, a broker) refuses a value outside them instead of clamping it.

#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::protocol {

struct PresetLimit {
    const char* name; // as the tools spell the option or key
    const char* unit;
    double lower; // inclusive: the window's lower limit applies when the value is not greater than it
    double upper;
    double scale; // units per register step: 1000 for mA, 100 for 10 mV and 10 mW
};

constexpr PresetLimit kSetCurrentLimit{"current", "A", 0.01, 5, 1000};  // register 13, mA
constexpr PresetLimit kCutoffVoltageLimit{"cutoff", "V", 0.1, 30, 100}; // register 14, 10 mV
constexpr PresetLimit kPowerLimitLimit{"power", "W", 1, 30, 100};       // register 15, 10 mW

// The register value of a preset within its limit, rounded to the register's step; nothing when the value is
// outside the limit or not a finite number.
std::optional<std::uint16_t> PresetRegister(const PresetLimit& limit, double value);

// "current 7 A is outside 0.01 .. 5 A", for a refusal.
std::string PresetRangeText(const PresetLimit& limit, double value);

} // namespace loadpanel::protocol
