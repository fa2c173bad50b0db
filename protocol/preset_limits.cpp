#include "preset_limits.h"

#include <cmath>
#include <sstream>

namespace loadpanel::protocol {

std::optional<std::uint16_t> PresetRegister(const PresetLimit& limit, double value) {
    if (!std::isfinite(value) || value < limit.lower || value > limit.upper) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(std::lround(value * limit.scale));
}

std::string PresetRangeText(const PresetLimit& limit, double value) {
    std::ostringstream text;
    text << limit.name << ' ' << value << ' ' << limit.unit << " is outside " << limit.lower << " .. " << limit.upper
         << ' ' << limit.unit;
    return text.str();
}

} // namespace loadpanel::protocol
