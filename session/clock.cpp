/*
 * Supplies the session's default time source: one shared clock, built at the first call, giving
 * system time and real sleeps.
 */
#include "clock.h"

#include <QDateTime>
#include <QThread>

namespace loadpanel::session {

namespace {
class RealClock : public Clock {
public:
    std::int64_t NowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void Pause(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};
} // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

} // namespace loadpanel::session
