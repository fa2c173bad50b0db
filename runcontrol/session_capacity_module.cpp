/*
 * Turns a ModuleSession's asynchronous signals into the outcomes of a capacity test's steps. A
 * step method calls Expect to name the Sender it waits for, then has the session send the command.
 * OnReplyChecked or OnRefused later matches the sender, clears awaited_ and emits stepDone. There
 * is one awaited_ and one step_, so a new step replaces whatever was still being waited for.
 * Readings and a closed port are passed on as signals whether or not a step is under way.
 */
#include "session_capacity_module.h"

#include "session_texts.h"
#include "workbook_log.h"

namespace loadpanel::runcontrol {

using session::Sender;

// The session is kept by reference and captured by the folder callback too, so it must outlive
// this object.
SessionCapacityModule::SessionCapacityModule(session::ModuleSession& session, QObject* parent)
    : RecordedCapacityModule(
          tr("；"), [&session] { return session.AppFolderPath().toStdString(); }, parent),
      session_(session) {
    AttachRecorder(session_.Log());
    connect(
        &session_, &session::ModuleSession::readingAccepted, this,
        [this](const protocol::Reading& reading, const protocol::Measurement& m, protocol::MeasurementEvents events) {
            emit this->reading(m, reading.registers[protocol::RegBaudCode], events);
        });
    connect(&session_, &session::ModuleSession::replyChecked, this, &SessionCapacityModule::OnReplyChecked);
    connect(&session_, &session::ModuleSession::requestRefused, this, &SessionCapacityModule::OnRefused);
    connect(&session_, &session::ModuleSession::portChanged, this, [this](bool open) {
        if (!open) {
            emit deviceLost();
        }
    });
}

// Called before the command goes out, so that a refusal signalled from inside the session's call
// already finds its step.
void SessionCapacityModule::Expect(Sender sender, Step step) {
    awaited_ = sender;
    step_ = step;
}

void SessionCapacityModule::OnReplyChecked(Sender sender, protocol::ReplyVerdict verdict) {
    if (!awaited_) {
        return;
    }
    const bool accepted = verdict == protocol::ReplyVerdict::Accepted;
    // A refused reply's problem as the status box says it.
    const QString problem = accepted ? QString() : session::ModuleSession::tr(session::kReplyBad);
    // The clear is judged twice: its own reply, then the re-read a second later that shows the counters.
    if (sender == Sender::DataClear && *awaited_ == Sender::ReRead) {
        // An accepted clear reply leaves awaited_ at ReRead, so the step stays open until the
        // re-read is judged.
        if (!accepted) {
            awaited_.reset();
            emit stepDone(step_, false, problem);
        }
        return;
    }
    if (sender != *awaited_) {
        return;
    }
    // Reset before the signal: a slot may start the next step at once, and a later reset would
    // wipe its expectation.
    awaited_.reset();
    emit stepDone(step_, accepted, problem);
}

void SessionCapacityModule::OnRefused(Sender sender, const QString& message) {
    // A refused clear comes as DataClear while ReRead is awaited, so that pair ends the step as
    // well.
    if (awaited_ && (sender == *awaited_ || (sender == Sender::DataClear && *awaited_ == Sender::ReRead))) {
        awaited_.reset();
        emit stepDone(step_, false, message);
    }
}

void SessionCapacityModule::Read() {
    Expect(Sender::Read, Step::kRead);
    session_.ReadOnce();
}

void SessionCapacityModule::WritePresets(const PresetSet& p) {
    Expect(Sender::Set, Step::kPresets);
    session_.WriteRunPresets(p.presets, p.baudCode, p.outputOn ? 1 : 0);
}

void SessionCapacityModule::ClearCounters() {
    Expect(Sender::ReRead, Step::kClear);
    session_.ClearCounters();
}

void SessionCapacityModule::SwitchOutput(bool on) {
    Expect(Sender::PowerSwitch, Step::kOutput);
    session_.SwitchRunOutput(on);
}

void SessionCapacityModule::SetPolling(bool on) {
    if (on) {
        session_.StartAcquisition();
    } else {
        session_.StopAcquisition();
    }
}

bool SessionCapacityModule::BeginLog(std::string& fileName, QString& problem) {
    if (!BeginRecorderLog(fileName)) {
        problem = tr("记录名无效");
        return false;
    }
    // fileName goes in as the wanted name and comes back as the log's own, when there is a log.
    if (const log::WorkbookLog* log = LogRecorder().Log()) {
        fileName = log->LogFileName();
    }
    return true;
}

bool SessionCapacityModule::Reconnect() {
    if (!session_.ReopenPort()) {
        return false;
    }
    session_.ResumeLog();
    return true;
}

void SessionCapacityModule::SetSimulatedDevice(const QString& device, double clock) {
    simulatedDevice_ = device;
    simulatedClock_ = clock;
}

std::optional<double> SessionCapacityModule::SimulatedClock() const {
    // Checked at each call, so the clock is given only while the open port leads to the simulated
    // device; an empty name means none was set.
    if (simulatedDevice_.isEmpty() || !session_.PortIsOpen() ||
        session_.DeviceFor(session_.Port().OpenPortNo) != simulatedDevice_) {
        return std::nullopt;
    }
    return simulatedClock_;
}

} // namespace loadpanel::runcontrol
