/*
 * Permits a clear for output state 0 alone; any other value refuses it.
 */
#include "clear_rule.h"

namespace loadpanel::protocol {

bool ClearAllowed(std::int32_t powerState) {
    return powerState == 0;
}

} // namespace loadpanel::protocol
