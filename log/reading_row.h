#pragma once
// A log row straight from a decoded reading: the same texts the window puts on screen.

#include "log_row.h"
#include "reply.h"

namespace loadpanel::log {

// AI_SHOW elements 0, 1, 2, 7, 5, 3, 4 and " " + Label17 0:1:2, in the order of the workbook's columns 3..10.
LogRowTexts LogRowOf(const loadpanel::protocol::Reading& reading);

} // namespace loadpanel::log
