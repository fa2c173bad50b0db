/*
 * Picks the reading's captions by index and passes them in the order that MakeLogRowTexts expects.
 */
#include "reading_row.h"

using loadpanel::protocol::Reading;

namespace loadpanel::log {

LogRowTexts LogRowOf(const Reading& reading) {
    const auto& ai = reading.aiShow;
    const auto& time = reading.dischargeTime;
    return MakeLogRowTexts(ai[0], ai[1], ai[2], ai[7], ai[5], ai[3], ai[4], time[0], time[1], time[2]);
}

} // namespace loadpanel::log
