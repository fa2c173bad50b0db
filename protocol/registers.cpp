/*
 * Finds a baud code by exact text match: "19200" gives 2.
 */
#include "registers.h"

namespace loadpanel::protocol {

int BaudCodeOf(std::string_view text) {
    for (int code = 0; code < kBaudCodes; ++code) {
        if (text == kBaudTexts[code]) {
            return code;
        }
    }
    return -1;
}

} // namespace loadpanel::protocol
