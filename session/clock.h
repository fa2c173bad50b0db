#pragma once

#include <cstdint>

namespace loadpanel::session {

// The time the session reads and the pause it blocks for; tests hand in one they control.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock milliseconds since the Unix epoch.
    virtual std::int64_t NowMs() const = 0;
    // Blocks the calling thread; nothing else runs meanwhile.
    virtual void Pause(int ms) = 0;
};

// The system's clock and a real sleep.
Clock& SystemClock();

} // namespace loadpanel::session
