#pragma once

#include "clock.h"
#include "link.h"
#include "modbus.h"
#include "reply.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <vector>

namespace loadpanel::session {

// How an exchange on the bus ends, and whether it is sent again.
struct BusPolicy {
    enum class End {
        WhenComplete, // as soon as the reply is whole, or at waitMs with what came
        WhenChecked,  // at the owner's Check, whatever came, judged by the window's rules: the window's cycle, whose
                      // check time runs from after its pause. waitMs then only names that time in a problem's text.
    };
    End end = End::WhenComplete;
    int waitMs = 500;
    // A read may be sent again this many times while it fails; a write never is, since a write the module
    // carried out but whose echo was lost must not be carried out twice.
    bool read = false;
    int retries = 0;
};

// What one submitted frame came to; it reports once, by finished, from the event loop (never inside Submit), and is
// deleted by the bus when its handlers have returned.
class BusReply : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        Pending,
        Complete,   // judged: the verdict says whether it was taken
        TimedOut,   // waitMs passed without a whole reply; the verdict says what came (nothing, too little …)
        Refused,    // the port would not take the frame
        DeviceLost, // the port closed under the exchange, or was closed when it was due
    };

    const protocol::Frame& Request() const { return request_; }
    Outcome Result() const { return outcome_; }
    protocol::ReplyVerdict Verdict() const { return verdict_; }
    // Every byte received for the last try, in order.
    const QByteArray& Bytes() const { return bytes_; }
    std::int64_t EndedMs() const { return endedMs_; }
    int Tries() const { return tries_; }
    int WaitMs() const { return policy_.waitMs; }
    bool Ok() const { return outcome_ == Outcome::Complete && verdict_ == protocol::ReplyVerdict::Accepted; }

signals:
    void finished();

private:
    friend class Bus;
    BusReply(protocol::Frame request, BusPolicy policy, QObject* parent);

    protocol::Frame request_;
    BusPolicy policy_;
    Outcome outcome_ = Outcome::Pending;
    protocol::ReplyVerdict verdict_ = protocol::ReplyVerdict::NoReply;
    QByteArray bytes_;
    std::int64_t endedMs_ = 0;
    int tries_ = 0;
    Outcome failed_ = Outcome::Pending; // a WhenChecked exchange the port ended early, reported at its check
};

// The one queue over a line: frames are exchanged one at a time in the order submitted, for any number of
// modules on it, each ending as its policy says. Nothing waits: every step runs from the event loop.
class Bus : public QObject {
    Q_OBJECT

public:
    explicit Bus(Link& link, Clock& clock = SystemClock(), QObject* parent = nullptr);

    // Queues the frame, and sends it at once when the line is idle; the reply belongs to the bus. Not from inside
    // a handler of the link's bytesReceived.
    BusReply* Submit(const protocol::Frame& frame, const BusPolicy& policy);
    // Whether the port went away (or failed) since it was last opened; every exchange then ends DeviceLost.
    bool Lost() const { return lost_; }
    // The port is open again.
    void PortReopened() { lost_ = false; }
    bool Idle() const { return current_ == nullptr && queue_.empty(); }

    // Ends the WhenChecked exchange in progress now: what the port holds is taken in, what came is judged, and
    // finished is emitted before this returns; then the reply is deleted. Not from inside a handler of the link's
    // bytesReceived.
    void Check(BusReply* reply);
    // Drops a frame that has not reported, unreported (the window forgets its exchange when a new request begins),
    // so that the next frame goes at once; the reply is deleted.
    void Withdraw(BusReply* reply);

private:
    void Deliver();
    void StartNext();
    void Send();
    void OnBytes(const QByteArray& bytes);
    void OnWaitOver();
    void OnLinkGone();
    // The port ended the current try before any reply: reported now, or at its check.
    void Fail(BusReply::Outcome outcome);
    // Ends the current try: reports, or sends the read again.
    void End(BusReply::Outcome outcome, protocol::ReplyVerdict verdict);
    void Report(BusReply* reply, BusReply::Outcome outcome, protocol::ReplyVerdict verdict);

    Link& link_;
    Clock& clock_;
    std::deque<BusReply*> queue_;
    BusReply* current_ = nullptr;
    QTimer wait_;
    QTimer deliver_;
    std::vector<BusReply*> reported_; // ended, to report from the event loop
    bool listening_ = false;          // the current try's bytes are being taken
    bool lost_ = false;
};

} // namespace loadpanel::session
