/*
 * Carries out a capacity test's steps on one module of a shared bus and records its readings.
 * Steps go out through Command or ReadThen and report by stepDone when the reply comes; polls go
 * out through PollDue. Replies to both kinds of read feed Accept, which passes the bytes through
 * the pipeline to the recorder and the reading signal. Once polling finds the link gone, LinkLost
 * marks it, later polls only look for an answer, and Reconnect has to return true before polled
 * readings are recorded again.
 */
#include "bus_capacity_module.h"

#include "capacity_controller.h"
#include "data_file.h"
#include "exchange_problem.h"
#include "port_opening.h"
#include "reply.h"
#include "requests.h"
#include "workbook_log.h"

#include <QDateTime>
#include <QTimer>

namespace loadpanel::cli {

namespace {

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The module's own re-read after a clear comes this long after it, as in the window: the counters take a moment.
constexpr int kClearReReadMs = 1000;

} // namespace

using session::BusReply;

// The base is built before folder_ exists, so it gets a function that reads the folder when
// called, not the text itself; calling it during the base's construction would read an unbuilt
// member.
BusCapacityModule::BusCapacityModule(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries,
                                     std::uint8_t address, QString folder, QObject* parent)
    : RecordedCapacityModule(
          QStringLiteral("; "), [this] { return folder_.toStdString(); }, parent),
      link_(link), bus_(bus), baud_(baud), timeoutMs_(timeoutMs), retries_(retries), address_(address),
      folder_(std::move(folder)), recorder_(session::SystemClock()), pipeline_(address) {
    recorder_.SetFolder(folder_);
    AttachRecorder(recorder_);
    connect(&recorder_, &session::Recorder::problem, this, &BusCapacityModule::logProblem);
}

void BusCapacityModule::Exchange(const protocol::Frame& request, bool read, std::function<void(const BusReply&)> then) {
    session::BusPolicy policy;
    policy.waitMs = timeoutMs_;
    policy.read = read;
    policy.retries = retries_;
    BusReply* reply = bus_.Submit(request, policy);
    connect(reply, &BusReply::finished, this, [reply, then = std::move(then)] { then(*reply); });
}

bool BusCapacityModule::Accept(const BusReply& reply) {
    if (!reply.Ok()) {
        return false;
    }
    const session::AcceptedReading* taken =
        pipeline_.Take(address_, reinterpret_cast<const std::uint8_t*>(reply.Bytes().constData()),
                       static_cast<std::size_t>(reply.Bytes().size()), reply.EndedMs());
    if (taken == nullptr) {
        return false;
    }
    lastAnsweredMs_ = reply.EndedMs();
    recorder_.Append(taken->reading, taken->measurement, taken->events);
    emit this->reading(taken->measurement, taken->reading.registers[protocol::RegBaudCode], taken->events);
    return true;
}

// A follow-up, when given, takes over the duty of ending the step: Command itself emits stepDone
// only on failure or when there is no follow-up.
void BusCapacityModule::Command(const protocol::Frame& request, Step step, std::function<void()> then) {
    Exchange(request, false, [this, step, then](const BusReply& reply) {
        if (reply.Result() == BusReply::Outcome::DeviceLost) {
            emit deviceLost();
        }
        if (!reply.Ok()) {
            emit stepDone(step, false, session::ExchangeProblem::Of(reply));
        } else if (then) {
            then();
        } else {
            emit stepDone(step, true, QString());
        }
    });
}

void BusCapacityModule::ReadThen(Step step) {
    Exchange(protocol::ReadBlockRequest(address_), true, [this, step](const BusReply& reply) {
        if (reply.Result() == BusReply::Outcome::DeviceLost) {
            emit deviceLost();
        }
        const bool ok = Accept(reply);
        emit stepDone(step, ok, ok ? QString() : session::ExchangeProblem::Of(reply));
    });
}

void BusCapacityModule::Read() {
    ReadThen(Step::kRead);
}

void BusCapacityModule::WritePresets(const runcontrol::PresetSet& p) {
    Command(protocol::PresetBlockWrite(address_, p.presets, static_cast<std::int16_t>(p.baudCode), p.outputOn ? 1 : 0),
            Step::kPresets);
}

// The step ends with the re-read, not with the write: stepDone for kClear comes from ReadThen a
// second after the write succeeds, or straight from Command if the write fails.
void BusCapacityModule::ClearCounters() {
    Command(protocol::DataClearRequest(address_), Step::kClear,
            [this] { QTimer::singleShot(kClearReReadMs, this, [this] { ReadThen(Step::kClear); }); });
}

void BusCapacityModule::SwitchOutput(bool on) {
    Command(protocol::OutputSwitchRequest(address_, on ? 1 : 0), Step::kOutput);
}

void BusCapacityModule::SetPolling(bool on) {
    polling_ = on;
    // Silence is counted from here. Without this, a pause in polling longer than kReconnectMs
    // would make the first failed poll look like a lost link.
    if (on) {
        lastAnsweredMs_ = NowMs();
    }
}

void BusCapacityModule::PollDue() {
    if (!polling_ || pollInFlight_) {
        return;
    }
    pollInFlight_ = true;
    Exchange(protocol::ReadBlockRequest(address_), true, [this](const BusReply& answer) {
        // Cleared ahead of the returns below; left set, it would hold back the polls that follow.
        pollInFlight_ = false;
        // A poll answered after the test stopped polling belongs to no reading the test keeps.
        if (!polling_) {
            return;
        }
        if (answer.Ok()) {
            if (lost_) {
                answeredAgain_ = true; // the test takes readings again once it has seen the link back
                return;
            }
            Accept(answer);
            return;
        }
        // The device gone, or a module silent as long as the window waits before it retries the port.
        if (answer.Result() == BusReply::Outcome::DeviceLost ||
            answer.EndedMs() - lastAnsweredMs_ >= runcontrol::CapacityController::kReconnectMs) {
            LinkLost();
        }
    });
}

void BusCapacityModule::LinkLost() {
    // Failed polls keep arriving during an outage, so the flag lets this signal go out once for
    // it. Clearing answeredAgain_ makes Reconnect wait for an answer newer than the loss.
    if (!lost_) {
        lost_ = true;
        answeredAgain_ = false;
        emit deviceLost();
    }
}

// Meant to be called repeatedly. If the bus lost its port, that is reopened first, but an open
// port is not enough: the result stays false until a later poll is answered and sets
// answeredAgain_. Polling therefore has to go on while the link is lost. Restarting
// lastAnsweredMs_ on success keeps the outage itself from counting as silence.
bool BusCapacityModule::Reconnect() {
    if (bus_.Lost()) {
        // Never under an exchange: the modules that share the line wait for the port as this one does.
        if (!bus_.Idle() || !OpenPort(link_, baud_).isEmpty()) {
            return false;
        }
        bus_.PortReopened();
    }
    if (!answeredAgain_) {
        return false;
    }
    lost_ = false;
    answeredAgain_ = false;
    lastAnsweredMs_ = NowMs();
    return true;
}

// fileName goes both ways: when the name is taken, the log goes to another one, fileName is
// changed to it and the result is still true. On false, problem holds the reason.
bool BusCapacityModule::BeginLog(std::string& fileName, QString& problem) {
    if (!BeginRecorderLog(fileName)) {
        problem = QStringLiteral("not a plain file name: ") + QString::fromStdString(fileName);
        return false;
    }
    if (recorder_.Data() == nullptr) {
        problem = LogProblems().join(QStringLiteral("; "));
        recorder_.SaveLog();
        return false;
    }
    // Said whatever --quiet says: a script looks for the files by their names.
    const log::WorkbookLog& log = *recorder_.Log();
    if (log.LogFileName() != fileName) {
        emit logProblem(QString::fromStdString("the name " + fileName + " is taken; writing " + log.LogPath() +
                                               " and " + recorder_.Data()->path() + " instead"));
        fileName = log.LogFileName();
    }
    return true;
}

} // namespace loadpanel::cli
