/*
 * Checks module addresses against an inclusive range, either as a number or as decimal text.
 */
#include "address_rule.h"

namespace loadpanel::protocol {

bool InRange(const AddressRange& range, long value) {
    return value >= range.lowest && value <= range.highest;
}

std::string RangeText(const AddressRange& range) {
    return std::to_string(range.lowest) + " .. " + std::to_string(range.highest);
}

std::optional<std::uint8_t> AddressIn(const AddressRange& range, const std::string& digits) {
    // Three digits keep the value at 999 or less, so it cannot overflow; the range check then
    // makes the cast to a byte lossless for ranges within 0..255.
    if (digits.empty() || digits.size() > 3) {
        return std::nullopt;
    }
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (!InRange(range, value)) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace loadpanel::protocol
