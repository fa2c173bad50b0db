/*
 * Converts presets between their units and register values and holds them to their limits.
 * PresetRegister and PresetsWithin check the limit before scaling and report a refusal by an empty
 * result, whereas ScaledPreset alone checks only what a register can hold and throws.
 */
#include "preset_limits.h"

#include "registers.h"
#include "requests.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace loadpanel::protocol {

Presets PresetsOf(const std::array<std::uint16_t, 18>& registers) {
    return {registers[RegSetCurrent], registers[RegSetVoltage], registers[RegSetPower]};
}

std::uint16_t ScaledPreset(const PresetLimit& limit, double value) {
    // Tested before rounding, so the result is sure to fit the 32-bit integer.
    if (!std::isfinite(value) || value < 0 || value * limit.scale > 65535.5) {
        throw std::out_of_range("ScaledPreset: no register holds this value");
    }
    // Ties go to the even step: a cut-off of 0.125 V is 12.5 steps and becomes 12.
    const std::int32_t steps = RoundHalfEven(value * limit.scale);
    // Still needed, because exactly 65535.5 passes the test above and rounds to 65536.
    if (steps > 65535) {
        throw std::out_of_range("ScaledPreset: no register holds this value");
    }
    return static_cast<std::uint16_t>(steps);
}

bool WithinLimit(const PresetLimit& limit, double value) {
    return std::isfinite(value) && value >= limit.lower && value <= limit.upper;
}

std::optional<std::uint16_t> PresetRegister(const PresetLimit& limit, double value) {
    if (!WithinLimit(limit, value)) {
        return std::nullopt;
    }
    return ScaledPreset(limit, value);
}

std::optional<Presets> PresetsWithin(double setCurrentA, double cutoffV, double powerLimitW, std::string& why) {
    const std::pair<const PresetLimit*, double> given[] = {
        {&kSetCurrentLimit, setCurrentA}, {&kCutoffVoltageLimit, cutoffV}, {&kPowerLimitLimit, powerLimitW}};
    // Stops at the first value outside its limit, in the order current, cut-off, power, so `why`
    // names just that one. It is left untouched when all three pass.
    for (const auto& [limit, value] : given) {
        if (!WithinLimit(*limit, value)) {
            why = PresetRangeText(*limit, value);
            return std::nullopt;
        }
    }
    return Presets{ScaledPreset(kSetCurrentLimit, setCurrentA), ScaledPreset(kCutoffVoltageLimit, cutoffV),
                   ScaledPreset(kPowerLimitLimit, powerLimitW)};
}

std::string PresetRangeText(const PresetLimit& limit, double value) {
    std::ostringstream text;
    text << limit.name << ' ' << value << ' ' << limit.unit << " is outside " << limit.lower << " .. " << limit.upper
         << ' ' << limit.unit;
    return text.str();
}

} // namespace loadpanel::protocol
