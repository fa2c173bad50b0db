#pragma once

#include <cstdint>
#include <string>

namespace loadpanel::capacity {

// Local time as ISO 8601 with its offset, to the second: "2026-12-22T14:05:09+08:00".
std::string IsoLocalTime(std::int64_t msSinceEpoch);
// The same moment as people read it, for the operator: "2026-12-25 15:52:25", local time, no offset.
std::string ReadableLocalTime(std::int64_t msSinceEpoch);

// A duration as h:mm:ss ("50:00:00" for fifty hours), rounded down to the second.
std::string DurationText(double seconds);

} // namespace loadpanel::capacity
