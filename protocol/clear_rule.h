#pragma once
// Clearing the counters: only with the output off. A clear under load resets capacity and energy in the middle
// of a discharge, and the run's figures are lost.

#include <cstdint>

namespace loadpanel::protocol {

// True when the counters may be cleared: the output state last set or read (register 17) is 0.
bool ClearAllowed(std::int32_t powerState);

// Why a clear is refused, for every path that answers with words (the window sends nothing and says nothing).
constexpr const char* kClearRefusal = "switch the output off before clearing the counters";

} // namespace loadpanel::protocol
