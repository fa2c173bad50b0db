#pragma once
// A column of loadctl's plain-text tables.

#include <string>

namespace loadpanel::cli {

// text and the spaces after it to `width` characters, at least one. Widths count characters, not bytes: units
// and names hold a few of more than one.
inline std::string Padded(const std::string& text, std::size_t width) {
    std::size_t shown = 0;
    for (unsigned char c : text) {
        shown += (c & 0xC0U) != 0x80U ? 1 : 0;
    }
    return text + std::string(shown < width ? width - shown : 1, ' ');
}

} // namespace loadpanel::cli
