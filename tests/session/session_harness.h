#pragma once
// A module session on a fake link and a fake clock, with every signal it gives written down in order.

#include "module_model.h"
#include "module_session.h"
#include "rtu_slave.h"

#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <vector>

namespace loadpanel::session::testing {

using protocol::Frame;
using serial::ProbeOutcome;
using sim::ModuleModel;
using sim::RtuSlave;

const char* SenderName(Sender sender);
const char* RecordStateName(RecordState state);

// Time stands still until the test moves it; a pause is written down instead of slept.
class FakeClock : public Clock {
public:
    explicit FakeClock(QStringList& events) : events_(events) {}
    std::int64_t NowMs() const override { return nowMs; }
    void Pause(int ms) override { events_ << QStringLiteral("pause:%1").arg(ms); }

    std::int64_t nowMs = 1'766'400'000'000; // 2025-12-22 10:40 UTC

private:
    QStringList& events_;
};

// A serial line with a simulated module behind it. Replies wait until Deliver hands them over.
class FakeLink : public Link {
    Q_OBJECT

public:
    explicit FakeLink(QStringList& events);

    QString DeviceFor(int portNo) const override { return QStringLiteral("/dev/fake%1").arg(portNo); }
    ProbeOutcome ProbePort(int portNo) override;
    bool ConfigurePort(int portNo, const QString& settings) override;
    void ClosePort() override;
    bool Send(const Frame& frame) override;
    void TakeWaitingInput() override;

    // Hands over the module's reply to the last frame (in pieces of the given size; 0: at once).
    void Deliver(std::size_t pieceSize = 0);
    // The reply is in the port, but its receive event has not come yet.
    void HoldInPort();
    void DeliverBytes(const QByteArray& bytes) { emit bytesReceived(bytes); }
    void Lose(); // the adapter is pulled out
    void Fail(); // the port fails with its device still there

    ProbeOutcome probe = ProbeOutcome::Opened;
    bool configureOk = true;
    bool open = false;
    std::vector<Frame> sent;
    ModuleModel model;
    RtuSlave slave{model, 1};

private:
    QStringList& events_;
    Frame reply_;
    Frame inPort_;
};

// The session under test, its fake link and clock, and what it said.
struct Harness {
    Harness();

    // Fires a timer of the session as its tick would; false when it was not running.
    [[nodiscard]] bool Fire(const char* timerName);
    QTimer* Timer(const char* name) const;
    // Opens COM1 at 9600 and forgets what that said.
    [[nodiscard]] bool Open();
    // The events since the last call.
    QStringList Take();

    QStringList events;
    FakeClock clock{events};
    FakeLink* link;
    ModuleSession session;
};

// The event texts a frame gives: what the link was handed, then what Text1_0 shows.
QStringList SentEvents(const Frame& frame);
QString Transcript(const Frame& frame);

} // namespace loadpanel::session::testing
