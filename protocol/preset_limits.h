#pragma once
// The three presets (registers 13..15): their one type, their limits, and the one scaling and rounding every
// path uses. The window clamps its boxes to these limits; a tool that takes a preset from outside (the command
// line, a broker, the capacity test's dialog) refuses a value outside them instead. The window's captions show
// other ranges (0.001-5A, 1.5-30V, 1-30W); the limits that apply behind them are these.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::protocol {

struct PresetLimit {
    const char* name; // as the tools spell the option
    const char* unit;
    double lower; // inclusive: the window's lower limit applies when the value is not greater than it
    double upper;
    double scale; // register steps per unit: 1000 for mA, 100 for 10 mV and 10 mW
    int decimals; // the register's resolution in the unit: 3 for mA, 2 for 10 mV and 10 mW
};

constexpr PresetLimit kSetCurrentLimit{"current", "A", 0.01, 5, 1000, 3};  // register 13, mA
constexpr PresetLimit kCutoffVoltageLimit{"cutoff", "V", 0.1, 30, 100, 2}; // register 14, 10 mV
constexpr PresetLimit kPowerLimitLimit{"power", "W", 1, 30, 100, 2};       // register 15, 10 mW

// The presets as registers 13..15 hold them.
struct Presets {
    std::uint16_t setCurrentMa = 0;
    std::uint16_t cutoff10mV = 0;
    std::uint16_t powerLimit10mW = 0;

    double SetCurrentA() const { return setCurrentMa / kSetCurrentLimit.scale; }
    double CutoffV() const { return cutoff10mV / kCutoffVoltageLimit.scale; }
    double PowerLimitW() const { return powerLimit10mW / kPowerLimitLimit.scale; }
};

Presets PresetsOf(const std::array<std::uint16_t, 18>& registers);

// A value in the preset's unit as its register: value × scale, ties to even (as the block write has always
// rounded). Throws std::out_of_range for a value no register holds (negative, beyond 65535 steps, not finite).
std::uint16_t ScaledPreset(const PresetLimit& limit, double value);

// True when the value lies within the limit: lower <= value <= upper, a finite number.
bool WithinLimit(const PresetLimit& limit, double value);

// The register value of a preset within its limit; nothing when the value is outside the limit.
std::optional<std::uint16_t> PresetRegister(const PresetLimit& limit, double value);

// Presets from values in their units, each within its limit; nothing when one is outside, with the refusal's
// text in `why`.
std::optional<Presets> PresetsWithin(double setCurrentA, double cutoffV, double powerLimitW, std::string& why);

// "current 7 A is outside 0.01 .. 5 A", for a refusal.
std::string PresetRangeText(const PresetLimit& limit, double value);

} // namespace loadpanel::protocol
