#include "module_session.h"

#include "address_text.h"
#include "clear_rule.h"
#include "exchange_problem.h"
#include "registers.h"
#include "requests.h"
#include "sender_rows.h"
#include "session_texts.h"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace loadpanel::session {

using serial::ProbeMessage;
using serial::ProbeOutcome;

using protocol::AddressChangeRequest;
using protocol::BaudCodeOf;
using protocol::DataClearRequest;
using protocol::Frame;
using protocol::kBaudTexts;
using protocol::OutputSwitchRequest;
using protocol::PresetBlockWrite;
using protocol::ReadBlockRequest;
using protocol::Reading;
using protocol::ReplyVerdict;

namespace {

constexpr int kReplyCheckMs = 160;
constexpr int kPollMs = 500;
constexpr int kReReadMs = 1000;
constexpr int kPauseMs = 100;

std::unique_ptr<Link> CheckedLink(std::unique_ptr<Link> link) {
    if (!link) {
        throw std::invalid_argument("ModuleSession needs a link");
    }
    return link;
}

// The window's exchange ends at its own check, Timer1, which starts after the pause; never sent again.
BusPolicy WindowPolicy(bool pause) {
    BusPolicy policy;
    policy.end = BusPolicy::End::WhenChecked;
    policy.waitMs = (pause ? kPauseMs : 0) + kReplyCheckMs;
    return policy;
}

} // namespace

ModuleSession::ModuleSession(std::unique_ptr<Link> link, QObject* parent)
    : ModuleSession(std::move(link), SystemClock(), parent) {}

ModuleSession::ModuleSession(std::unique_ptr<Link> link, Clock& clock, QObject* parent)
    : QObject(parent), link_(CheckedLink(std::move(link))), clock_(clock), bus_(*link_, clock), exchange_(*link_),
      recorder_(clock) {
    setObjectName(QStringLiteral("ModuleSession"));
    link_->setParent(this);
    bus_.setParent(this);
    exchange_.setParent(this);
    recorder_.setParent(this);
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer3.setObjectName(QStringLiteral("Timer3"));
    for (QTimer* timer : {&Timer1, &Timer2, &Timer3}) {
        timer->setParent(this);
        timer->setTimerType(Qt::PreciseTimer);
    }
    Timer1.setInterval(kReplyCheckMs);
    Timer1.setSingleShot(true);
    Timer2.setInterval(kPollMs);
    Timer3.setInterval(kReReadMs);
    Timer3.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &ModuleSession::Timer1_Timer);
    connect(&Timer2, &QTimer::timeout, this, &ModuleSession::PollTick);
    connect(&Timer3, &QTimer::timeout, this, [this] { SendRequest(Sender::ReRead); });
    connect(link_.get(), &Link::deviceLost, this, [this] { OnPortLost(ProbeOutcome::NotFound); });
    // The device is still there, but the port failed under us: as an open that fails for another reason.
    connect(link_.get(), &Link::portFailed, this, [this] { OnPortLost(ProbeOutcome::OtherError); });
    connect(&recorder_, &Recorder::stateChanged, this, &ModuleSession::recordStateChanged);
    connect(&recorder_, &Recorder::buttonEnabledChanged, this, &ModuleSession::recordButtonEnabledChanged);
    connect(&recorder_, &Recorder::problem, this, &ModuleSession::logProblem);
    connect(&recorder_, &Recorder::saved, this, &ModuleSession::logSaved);
}

ModuleSession::~ModuleSession() {
    // The link is a child as well as owned here; it goes first, before QObject deletes the children.
    link_->setParent(nullptr);
}

void ModuleSession::StartUp(const QString& appFolder) {
    AppFolder = appFolder;
    recorder_.SetFolder(appFolder);
    recorder_.Reset();
    SetDataClearEnabled(values_.PowerState == 0);
}

// ---- The port.

void ModuleSession::SetPortOpen(std::int16_t portNo) {
    const bool wasOpen = PortIsOpen();
    port_.OpenPortNo = portNo;
    if (wasOpen != PortIsOpen()) {
        emit portChanged(PortIsOpen());
    }
}

void ModuleSession::TogglePort(const PortChoice& choice) {
    if (PortIsOpen()) {
        ClosePath();
    } else {
        OpenPort(choice);
    }
}

void ModuleSession::ClosePort() {
    if (PortIsOpen()) {
        ClosePath();
    }
}

void ModuleSession::ClosePath() {
    StopAcquisition();
    link_->ClosePort();
    SetPortOpen(0);
    emit presetTextsChanged(PresetTexts{});
    // A closed port ends the readings as 停 止 does, so an open log is offered for saving rather than
    // left behind a disabled button.
    recorder_.AcquisitionStopped();
}

bool ModuleSession::OpenPort(const PortChoice& choice) {
    if (PortIsOpen()) {
        return true;
    }
    const ProbeOutcome probe = link_->ProbePort(choice.portNo);
    if (probe != ProbeOutcome::Opened) {
        emit message(ProbeMessage(probe));
        return false;
    }
    static const QString kParityLetters[] = {QStringLiteral("N"), QStringLiteral("O"), QStringLiteral("E")};
    if (choice.parityIndex >= 0 && choice.parityIndex < 3) {
        port_.ParityLetter = kParityLetters[choice.parityIndex];
    }
    port_.CommSettings = choice.baudText + QLatin1Char(',') + port_.ParityLetter + QLatin1Char(',') +
                         choice.dataBitsText + QLatin1Char(',') + choice.stopBitsText;
    // The caption only says open once the port has taken the settings.
    if (!link_->ConfigurePort(choice.portNo, port_.CommSettings)) {
        emit message(ProbeMessage(ProbeOutcome::OtherError));
        return false;
    }
    bus_.PortReopened();
    SetPortOpen(static_cast<std::int16_t>(choice.portNo));
    lastOpenedPort_ = choice.portNo;
    emit presetTextsChanged(PresetTexts{QStringLiteral("2.000"), QStringLiteral("2.70"), QStringLiteral("25.00")});
    return true;
}

bool ModuleSession::ReopenPort() {
    if (PortIsOpen()) {
        return true;
    }
    if (lastOpenedPort_ == 0 || link_->ProbePort(lastOpenedPort_) != ProbeOutcome::Opened ||
        !link_->ConfigurePort(lastOpenedPort_, port_.CommSettings)) {
        return false;
    }
    bus_.PortReopened();
    SetPortOpen(static_cast<std::int16_t>(lastOpenedPort_));
    return true;
}

void ModuleSession::SelectPort(int portNo) {
    if (portNo == port_.SelectedPort) {
        return;
    }
    if (port_.OpenPortNo != 0) {
        ClosePath();
    }
    port_.SelectedPort = static_cast<std::int16_t>(portNo);
}

void ModuleSession::HostBaudChosen() {
    ClosePort(); // the new rate takes effect at the next open
}

void ModuleSession::OnPortLost(ProbeOutcome why) {
    if (!PortIsOpen()) {
        return;
    }
    ClosePath();
    emit message(ProbeMessage(why));
}

// ---- The request cycle.

void ModuleSession::Raise(const char* text) {
    emit message(tr(text));
}

void ModuleSession::SendRequest(Sender sender, const std::function<bool()>& prepare, bool keepPolling) {
    const SenderRow& row = RowOf(sender);
    presetsHeld_ = false;

    // 1. Forget the previous exchange. Text1_0 is emptied when the cycle ends without sending; a sent frame
    // replaces it, so a poll that sends the same frame again costs the view no repaint.
    SetStatus(nullptr);
    ForgetExchange();
    if (row.clear == Clear::Full) {
        emit replyTranscriptChanged(QString());
    }
    if (sender == Sender::PowerSwitch) {
        TogglePower();
    }

    // 2. Stop acquisition as the sender's row says.
    if (!keepPolling && (row.stop == Stop::Always || (row.stop == Stop::IfAcquiring && Acquiring()))) {
        StopAcquisition();
    }

    auto fail = [this, sender, &row](const char* text) {
        if (row.clear == Clear::Full) {
            emit requestTranscriptChanged(QString());
        }
        if (sender == Sender::Poll) {
            StopAcquisition(); // before the box, so further ticks do not stack boxes
        }
        Raise(text);
        if (sender == Sender::ReRead) {
            Timer3.stop();
        }
        emit requestRefused(sender, tr(text));
    };

    // 3. Preparation, even with the port closed; 4. port check; 5. address guard.
    if (prepare && !prepare()) {
        fail(kBadParameter);
        return;
    }
    if (!PortIsOpen()) {
        fail(kOpenPortFirst);
        return;
    }
    const QString& addressText = row.newAddress ? newAddressText_ : slaveIdText_;
    if (addressText.isEmpty()) {
        fail(row.guardMessage);
        return;
    }
    const std::optional<std::uint8_t> address = AddressOf(addressText);
    if (!address) {
        fail(kBadParameter);
        return;
    }

    // 6. Build the frame.
    Frame frame;
    switch (sender) {
    case Sender::Read:
    case Sender::Poll:
    case Sender::ReRead:
        frame = ReadBlockRequest(*address);
        break;
    case Sender::Set:
        frame = PresetBlockWrite(*address, values_.presets, values_.BaudIndex, values_.PowerState);
        break;
    case Sender::PowerSwitch:
        frame = OutputSwitchRequest(*address, values_.PowerState);
        break;
    case Sender::DataClear:
        frame = DataClearRequest(*address);
        break;
    case Sender::AddressChange:
        frame = AddressChangeRequest(*address);
        break;
    }

    // 7..10. Send it on the bus, keep its transcript, pause, and judge what came back later.
    inFlight_ = bus_.Submit(frame, WindowPolicy(row.pause));
    connect(inFlight_, &BusReply::finished, this, [this, reply = inFlight_] { ReplyChecked(*reply); });
    exchange_.Begin(frame);
    emit requestTranscriptChanged(QString::fromStdString(exchange_.SendText()));
    if (row.pause) {
        clock_.Pause(kPauseMs);
    }
    pending_ = sender;
    pendingAddress_ = *address;
    Timer1.start();
    if (sender == Sender::ReRead) {
        Timer3.stop();
    }
}

void ModuleSession::ForgetExchange() {
    if (inFlight_ != nullptr) {
        bus_.Withdraw(std::exchange(inFlight_, nullptr));
    }
    exchange_.Forget();
}

void ModuleSession::Timer1_Timer() {
    Timer1.stop();
    // A run's write asked for while this reply is judged (from a reading it gives) waits for its verdict.
    judging_ = true;
    if (inFlight_ != nullptr) {
        bus_.Check(std::exchange(inFlight_, nullptr)); // reports to ReplyChecked before it returns
        return;
    }
    // A request refused since the send forgot its exchange: nothing is judged against nothing, as it always was.
    link_->TakeWaitingInput();
    checkProblem_.clear();
    Judged(protocol::JudgeReply(Frame{}, nullptr, 0), QByteArray());
}

void ModuleSession::ReplyChecked(const BusReply& reply) {
    if (reply.Verdict() == ReplyVerdict::Accepted) {
        checkProblem_.clear();
    } else {
        checkProblem_ = ExchangeProblem::Of(reply);
    }
    Judged(reply.Verdict(), reply.Bytes());
}

void ModuleSession::Judged(ReplyVerdict verdict, const QByteArray& bytes) {
    if (verdict == ReplyVerdict::Accepted) {
        emit replyTranscriptChanged(QString::fromStdString(exchange_.ReceiveText()));
        if (const AcceptedReading* taken =
                pipeline_.Take(pendingAddress_, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()), clock_.NowMs())) {
            const Reading& reading = taken->reading;
            emit readingAccepted(reading, taken->measurement, taken->events);
            values_.PowerState = reading.powerState;
            SetOutputShown(reading.outputOn);
            // A module that switched itself off (a protection trip) may be cleared again, as at start-up.
            if (values_.PowerState == 0) {
                SetDataClearEnabled(true);
            }
            recorder_.Append(reading, taken->measurement, taken->events);
        }
        SetStatus(kReplyGood);
    } else {
        SetStatus(kReplyBad);
    }
    presetsHeld_ = false;
    runInFlight_ = false;
    emit replyChecked(pending_, verdict);
    judging_ = false;
    if (waitingRun_ && !Timer1.isActive()) {
        std::function<void()> send = std::move(waitingRun_);
        waitingRun_ = nullptr;
        SendRunRequest(std::move(send));
    }
}

void ModuleSession::PollTick() {
    // A poll now would drop the run's write in flight, or step in front of the one waiting.
    if (runInFlight_ || waitingRun_) {
        return;
    }
    SendRequest(Sender::Poll);
}

void ModuleSession::SendRunRequest(std::function<void()> send) {
    if (Timer1.isActive() || judging_) {
        waitingRun_ = std::move(send);
        return;
    }
    runInFlight_ = true;
    send();
    // Refused before sending: nothing is in flight.
    runInFlight_ = Timer1.isActive();
}

void ModuleSession::SetAcquiring(bool on) {
    const bool was = Acquiring();
    if (on) {
        Timer2.start();
    } else {
        Timer2.stop();
    }
    if (was != on) {
        emit acquisitionChanged(on);
    }
}

void ModuleSession::StartAcquisition() {
    // The first tick makes the port and address checks.
    SetAcquiring(true);
}

void ModuleSession::StopAcquisition() {
    SetAcquiring(false);
}

void ModuleSession::EditPresets() {
    StopAcquisition();
    if (Timer1.isActive() && pending_ == Sender::Poll) {
        presetsHeld_ = true;
    }
}

// ---- The commands.

void ModuleSession::ReadOnce() {
    SendRequest(Sender::Read);
}

bool ModuleSession::PreparePresets(PresetTexts boxes, const QString& baudText) {
    const std::optional<protocol::Presets> presets = NormalisePresets(boxes);
    if (!presets) {
        return false;
    }
    emit presetTextsChanged(boxes);
    values_.presets = *presets;
    const int code = BaudCodeOf(baudText.toStdString());
    if (code >= 0) {
        values_.BaudIndex = static_cast<std::int16_t>(code);
    }
    return true;
}

void ModuleSession::WritePresets(const PresetTexts& boxes, const QString& baudText) {
    SendRequest(Sender::Set, [&] { return PreparePresets(boxes, baudText); });
}

void ModuleSession::WritePresets(const protocol::Presets& presets, int baudCode, std::int16_t powerState) {
    SendRequest(Sender::Set, [&] { return PrepareValues(presets, baudCode, powerState); });
}

bool ModuleSession::PrepareValues(const protocol::Presets& presets, int baudCode, std::int16_t powerState) {
    if (!PreparePresets(PresetTextsOf(presets), QString())) {
        return false;
    }
    if (baudCode >= 0 && baudCode < static_cast<int>(std::size(kBaudTexts))) {
        values_.BaudIndex = static_cast<std::int16_t>(baudCode);
    }
    values_.PowerState = powerState;
    return true;
}

void ModuleSession::WriteRunPresets(const protocol::Presets& presets, int baudCode, std::int16_t powerState) {
    SendRunRequest([this, presets, baudCode, powerState] {
        SendRequest(
            Sender::Set, [&] { return PrepareValues(presets, baudCode, powerState); }, true);
    });
}

void ModuleSession::SwitchRunOutput(bool on) {
    SendRunRequest([this, on] {
        requestedOutput_ = on;
        SendRequest(Sender::PowerSwitch, nullptr, true);
    });
}

void ModuleSession::TogglePower() {
    const bool switchOn = requestedOutput_.value_or(!outputShownOn_);
    requestedOutput_.reset();
    SetOutputShown(switchOn);
    values_.PowerState = switchOn ? 1 : 0;
    SetDataClearEnabled(!switchOn);
}

void ModuleSession::ToggleOutput() {
    SendRequest(Sender::PowerSwitch);
}

void ModuleSession::SwitchOutput(bool on) {
    requestedOutput_ = on;
    SendRequest(Sender::PowerSwitch);
}

void ModuleSession::SetStatus(const char* source) {
    status_ = source;
    emit statusChanged(StatusText());
}

void ModuleSession::SetOutputShown(bool on) {
    if (outputShownOn_ == on) {
        return;
    }
    outputShownOn_ = on;
    emit outputChanged(on);
}

void ModuleSession::SetDataClearEnabled(bool enabled) {
    if (dataClearEnabled_ == enabled) {
        return;
    }
    dataClearEnabled_ = enabled;
    emit dataClearEnabledChanged(enabled);
}

void ModuleSession::ClearCounters() {
    if (protocol::ClearAllowed(values_.PowerState)) {
        SendRequest(Sender::DataClear);
    }
    // The re-read shows the cleared counters, and whatever the module says when nothing was sent.
    Timer3.start();
}

void ModuleSession::ChangeAddress(const QString& newAddressText) {
    newAddressText_ = newAddressText;
    SendRequest(Sender::AddressChange);
}

void ModuleSession::ToggleAcquisition() {
    if (!Acquiring()) {
        StartAcquisition();
        return;
    }
    StopAcquisition();
    recorder_.AcquisitionStopped();
}

// ---- The record button.

void ModuleSession::RecordClick() {
    if (!PortIsOpen()) {
        recorder_.Park();
        Raise(kOpenPortFirst);
        return;
    }
    recorder_.Click();
}

bool ModuleSession::BeginLog(const std::string& fileName) {
    return recorder_.BeginLog(fileName);
}

void ModuleSession::ResumeLog() {
    recorder_.Resume();
}

void ModuleSession::SaveLog() {
    recorder_.SaveLog();
}

std::string ModuleSession::ShutDown() {
    Timer1.stop();
    Timer2.stop();
    Timer3.stop();
    return recorder_.SaveAtExit();
}

} // namespace loadpanel::session

// Its own meta-object code here, not in the library's shared one, so that a program using another class of the
// library links none of this one.
#include "moc_module_session.cpp"
