/*
 * Drives a ModuleSession without a device and without waiting for its timers. The harness gives
 * the session a fake link and a clock, and both the link's calls and the session's signals are
 * written as short strings into one list, so a test can compare their exact order. A request ends
 * in the fake link's Send, where the simulated slave prepares the reply; nothing comes back until
 * the test delivers it, whole, in pieces or through the waiting-input path. Timers are fired by
 * name. Opening the port or taking the events empties the list.
 */
#include "session_harness.h"

#include "transcript.h"

#include <stdexcept>

namespace loadpanel::session::testing {

using protocol::Reading;
using protocol::ReplyVerdict;
using protocol::ReplyVerdictText;
using protocol::TranscriptOf;

const char* SenderName(Sender sender) {
    switch (sender) {
    case Sender::Read:
        return "Read";
    case Sender::Set:
        return "Set";
    case Sender::PowerSwitch:
        return "PowerSwitch";
    case Sender::DataClear:
        return "DataClear";
    case Sender::AddressChange:
        return "AddressChange";
    case Sender::Poll:
        return "Poll";
    case Sender::ReRead:
        return "ReRead";
    }
    // Reached only by a value outside the cases above. With no default case, the compiler can warn
    // when a new sender is left without a name.
    throw std::logic_error("unknown sender");
}

const char* RecordStateName(RecordState state) {
    switch (state) {
    case RecordState::Off:
        return "Off";
    case RecordState::Filling:
        return "Filling";
    case RecordState::SavePending:
        return "SavePending";
    case RecordState::Parked:
        return "Parked";
    }
    throw std::logic_error("unknown record state");
}

QString Transcript(const Frame& frame) {
    return QString::fromStdString(TranscriptOf(frame));
}

// The two entries one request leaves, in order: the link logs the frame first, then the session
// reports its transcript.
QStringList SentEvents(const Frame& frame) {
    return {QStringLiteral("link:") + Transcript(frame), QStringLiteral("sent:") + Transcript(frame)};
}

FakeLink::FakeLink(QStringList& events) : events_(events) {}

ProbeOutcome FakeLink::ProbePort(int portNo) {
    // The call is logged before the answer, which is whatever outcome the test has put in probe.
    events_ << QStringLiteral("probe:%1").arg(portNo);
    return probe;
}

bool FakeLink::ConfigurePort(int portNo, const QString& settings) {
    events_ << QStringLiteral("configure:%1:%2").arg(portNo).arg(settings);
    // A refused configuration leaves the port closed, as the serial link itself does.
    open = configureOk;
    return configureOk;
}

void FakeLink::ClosePort() {
    events_ << QStringLiteral("link closed");
    open = false;
}

bool FakeLink::Send(const Frame& frame) {
    events_ << QStringLiteral("link:") + Transcript(frame);
    sent.push_back(frame);
    // The reply is only stored here, and another Send before delivery replaces it. The frame is
    // logged, kept and answered even when the port is closed; only the return value tells the
    // session.
    reply_ = slave.Handle(frame);
    return open;
}

void FakeLink::Deliver(std::size_t pieceSize) {
    const QByteArray bytes(reinterpret_cast<const char*>(reply_.data()), static_cast<qsizetype>(reply_.size()));
    // Cleared before anything is emitted, because a slot may send the next request straight away
    // and so fill reply_ again.
    reply_.clear();
    // A piece size of 0 means all at once. With 3, an 8-byte reply arrives as 3, 3 and 2 bytes. An
    // empty reply emits nothing: the loop condition fails at once, so a step of 0 does no harm.
    const qsizetype step = pieceSize == 0 ? bytes.size() : static_cast<qsizetype>(pieceSize);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        emit bytesReceived(bytes.mid(at, step));
    }
}

void FakeLink::HoldInPort() {
    // Moves the reply to where only TakeWaitingInput finds it, like bytes that have reached the
    // port with no receive event yet. A Deliver after this has nothing to hand over.
    inPort_ = reply_;
    reply_.clear();
}

void FakeLink::TakeWaitingInput() {
    if (!inPort_.empty()) {
        emit bytesReceived(
            QByteArray(reinterpret_cast<const char*>(inPort_.data()), static_cast<qsizetype>(inPort_.size())));
        inPort_.clear();
    }
}

void FakeLink::Lose() {
    // Closed before the signal goes out, so a slot that looks at the link already finds it shut.
    open = false;
    emit deviceLost();
}

void FakeLink::Fail() {
    open = false;
    emit portFailed();
}

namespace {
std::unique_ptr<FakeLink> MakeLink(QStringList& events, FakeLink*& keep) {
    auto link = std::make_unique<FakeLink>(events);
    // The session will own the link. The raw pointer is kept so that the test can still steer it,
    // and is valid only as long as the session holds the link.
    keep = link.get();
    return link;
}
} // namespace

// Members are initialised in the order they are declared, so events, link and clock must be
// declared ahead of session, which uses all three here.
Harness::Harness() : session(MakeLink(events, link), clock) {
    ModuleSession* s = &session;
    auto note = [this](const QString& text) { events << text; };
    QObject::connect(s, &ModuleSession::portChanged, [note](bool open) { note(open ? "port:open" : "port:closed"); });
    QObject::connect(s, &ModuleSession::acquisitionChanged, [note](bool on) { note(on ? "acq:on" : "acq:off"); });
    QObject::connect(s, &ModuleSession::outputChanged, [note](bool on) { note(on ? "output:ON" : "output:OFF"); });
    QObject::connect(s, &ModuleSession::dataClearEnabledChanged,
                     [note](bool enabled) { note(enabled ? "clear:enabled" : "clear:disabled"); });
    QObject::connect(s, &ModuleSession::presetTextsChanged, [note](const PresetTexts& boxes) {
        note(QStringLiteral("presets:%1|%2|%3").arg(boxes.current, boxes.voltage, boxes.power));
    });
    QObject::connect(s, &ModuleSession::requestTranscriptChanged, [note](const QString& t) { note("sent:" + t); });
    QObject::connect(s, &ModuleSession::replyTranscriptChanged, [note](const QString& t) { note("reply:" + t); });
    QObject::connect(s, &ModuleSession::statusChanged, [note](const QString& t) { note("status:" + t); });
    QObject::connect(s, &ModuleSession::readingAccepted, [note](const Reading& reading, const protocol::Measurement&) {
        // Only the first display text is noted, enough to tell readings apart in the list.
        note(QStringLiteral("reading:") + QString::fromStdString(reading.aiShow[0]));
    });
    QObject::connect(s, &ModuleSession::replyChecked, [note](Sender sender, ReplyVerdict verdict) {
        note(QStringLiteral("checked:%1:%2").arg(SenderName(sender), ReplyVerdictText(verdict)));
    });
    QObject::connect(s, &ModuleSession::requestRefused, [note](Sender sender, const QString& text) {
        note(QStringLiteral("refused:%1:%2").arg(SenderName(sender), text));
    });
    QObject::connect(s, &ModuleSession::message, [note](const QString& t) { note("message:" + t); });
    QObject::connect(s, &ModuleSession::recordStateChanged,
                     [note](RecordState state) { note(QStringLiteral("record:") + RecordStateName(state)); });
    QObject::connect(s, &ModuleSession::recordButtonEnabledChanged,
                     [note](bool enabled) { note(enabled ? "recordButton:enabled" : "recordButton:disabled"); });
    QObject::connect(s, &ModuleSession::logProblem, [note](const QString& t) { note("logProblem:" + t); });
    // Comes after the connections, so anything this call signals is recorded as well.
    session.SetSlaveIdText(QStringLiteral("1"));
}

QTimer* Harness::Timer(const char* name) const {
    // The lookup goes by object name, so renaming a timer in the session breaks it; the throw
    // makes that show at once.
    auto* timer = session.findChild<QTimer*>(QString::fromLatin1(name));
    if (timer == nullptr) {
        throw std::logic_error("no such timer");
    }
    return timer;
}

bool Harness::Fire(const char* timerName) {
    QTimer* timer = Timer(timerName);
    // A timer that is not running cannot tick, so false tells the test that the session had not
    // armed it. Invoking the signal by hand does not stop a single-shot timer: it stays active
    // unless a slot stops it.
    if (!timer->isActive()) {
        return false;
    }
    // What the tick does, without waiting for it.
    return QMetaObject::invokeMethod(timer, "timeout");
}

bool Harness::Open() {
    const bool open =
        session.OpenPort(PortChoice{1, QStringLiteral("9600"), 0, QStringLiteral("8"), QStringLiteral("1")});
    // Drops what opening itself logged, so a test starts from an empty list whether or not the
    // port opened.
    events.clear();
    return open;
}

QStringList Harness::Take() {
    QStringList taken;
    // The swap leaves the list empty, so each call returns only what has happened since the last
    // one.
    taken.swap(events);
    return taken;
}

} // namespace loadpanel::session::testing
