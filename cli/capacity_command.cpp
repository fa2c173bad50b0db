/*
 * Runs one capacity test per module address side by side and turns their ends into a single exit
 * status. Start checks the folder, opens the publisher when asked, wires up a module and a
 * controller per address and then starts the controllers. From there signals drive it: readings
 * feed the progress line and the broker, and failedToStart or Finished leads to TestDone, which
 * calls Finish once the last test has ended. The tests share the bus, the poll timer, the progress
 * line and the broker, while status and report belong to the single test.
 */
#include "capacity_command.h"

#include "bus_capacity_module.h"
#include "capacity_controller.h"
#include "capacity_results.h"
#include "data_file.h"
#include "exit_status.h"
#include "interrupt.h"
#include "progress_line.h"
#include "publisher.h"
#include "report_helper.h"
#include "time_text.h"
#include "workbook_log.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cmath>
#include <memory>
#include <utility>

namespace loadpanel::cli {

namespace {

// Members are destroyed in reverse order, so the report goes first, then the controller, and last
// the module the controller was built on. Keep module above controller.
struct OneRun {
    std::unique_ptr<BusCapacityModule> module;
    std::unique_ptr<runcontrol::CapacityController> controller;
    std::unique_ptr<ReportHelperRun> report;
    bool done = false;
    int status = kExitOk;
};

capacity::CapacitySettings SettingsFor(const Invocation& in, std::uint8_t address) {
    capacity::CapacitySettings settings;
    settings.label = in.label;
    // With several addresses the labels are made to differ: "cell" gives "cell_a1" and "cell_a2",
    // and an empty label gives "a1" and "a2". A single address keeps the label as typed.
    if (in.addresses.size() > 1) {
        settings.label += (in.label.empty() ? "a" : "_a") + std::to_string(address);
    }
    settings.ratedCapacityMah = in.ratedMah;
    settings.currentA = in.current.value_or(1.0);
    settings.cutoffV = in.cutoff.value_or(3.0);
    settings.powerLimitW = in.power.value_or(25.0);
    settings.rules = in.rules;
    return settings;
}

} // namespace

std::string ResultLine(std::uint8_t address, const capacity::Summary& s) {
    char text[256];
    // text is a scratch buffer: line copies it before the optional parts overwrite it. snprintf
    // cuts at 255 characters, so a longer reason would be shortened, not overrun.
    std::snprintf(text, sizeof text, "module %d: %s after %s: %.3f Ah, %.3f Wh", address,
                  capacity::StopReasonWord(s.reason), capacity::DurationText(s.durationS).c_str(), s.capacityAh,
                  s.energyWh);
    std::string line = text;
    if (s.ratedPercent) {
        std::snprintf(text, sizeof text, " (%.1f %% of rated)", *s.ratedPercent);
        line += text;
    }
    if (s.meanVoltageV) {
        std::snprintf(text, sizeof text, ", mean %.3f V", *s.meanVoltageV);
        line += text;
    }
    return line;
}

bool CapacityRunsControl::CapacityRunning(int) const {
    return true;
}

void CapacityRunsControl::Execute(int, const mqtt::ControlCommand&, std::function<void(const std::string&)> done) {
    // done is called at once with the refusal, so the sender gets an answer although nothing is
    // carried out.
    done(busyText_);
}

std::string WrittenFiles(const BusCapacityModule& module, const capacity::CapacityFiles& files,
                         const capacity::Summary& summary) {
    std::vector<std::string> paths;
    const log::WorkbookLog* log = module.Log().Log();
    if (log != nullptr) {
        paths.push_back(log->LogPath());
    }
    // Before :: the compiler looks only for namespaces and types, so log:: still means the
    // namespace although the local pointer is also called log.
    paths.push_back(log::DataFilePath(module.LogFolder(), summary.settings.logName));
    std::string text;
    for (const std::string& path : paths) {
        // Both paths say where a file would be, not that it is there, so the disk is asked before
        // a path is listed.
        if (QFileInfo(QString::fromStdString(path)).isFile()) {
            text += (text.empty() ? "" : ", ") + path;
        }
    }
    for (const std::string& path : runcontrol::WrittenResults(files)) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text.empty() ? "nothing" : text;
}

int ExitStatusOf(capacity::StopReason reason) {
    using capacity::StopReason;
    switch (reason) {
    case StopReason::kTripOpp:
    case StopReason::kTripOtp:
    case StopReason::kTemperature:
        return kExitCapacityStopped;
    case StopReason::kLinkLost:
        return kExitModule;
    case StopReason::kOperator:
    case StopReason::kInterrupted:
        return kExitInterrupted;
    // A stop reason added later lands here and counts as success until it gets a case of its own.
    default:
        return kExitOk;
    }
}

namespace {

// One loadctl test: a capacity test per address, their polls on the one bus, and the end once all are done.
class CapacityCommand : public CommandRun {
public:
    // in, link, bus and both streams are kept as references, so they have to outlive the command;
    // done is moved in.
    CapacityCommand(const Invocation& in, session::Link& link, session::Bus& bus, std::ostream& out, std::ostream& err,
                    bool terminal, std::function<void(int)> done)
        : in_(in), link_(link), bus_(bus), out_(out), err_(err), done_(std::move(done)),
          progress_(out, terminal, in.quiet) {}

    void Start() override {
        folder_ = QDir(QString::fromStdString(in_.folder)).absolutePath();
        if (!QDir(folder_).exists()) {
            err_ << "loadctl: bad value '" << in_.folder << "' for --folder: no such folder\n";
            // done runs inside Start here, so the caller of StartCapacity gets the status before
            // it gets the returned object.
            Finish(kExitUsage);
            return;
        }
        helper_ = ReportHelperPath();
        interrupt_ = &Interrupt::Install();
        // The files' texts follow --lang; what loadctl prints stays English.
        summaryTexts_ = in_.lang == "zh" ? capacity::SummaryTexts::kChinese : capacity::SummaryTexts::kOperator;
        if (in_.publish) {
            publisher_ = std::make_unique<mqtt::Publisher>(in_.broker, &control_);
            QObject::connect(publisher_.get(), &mqtt::Publisher::diagnosticLine, &context_,
                             [this](const QString& line) {
                                 progress_.Interrupt();
                                 err_ << "loadctl: " << line.toStdString() << "\n";
                             });
            if (const QString problem = publisher_->Start(); !problem.isEmpty()) {
                err_ << "loadctl: " << problem.toStdString() << "\n";
                Finish(kExitUsage);
                return;
            }
        }
        poll_.setTimerType(Qt::PreciseTimer);
        // Rounded, not cut: 1.001 s times 1000 is just under 1001 in binary floating point, and a
        // plain cast would give 1000 ms.
        poll_.setInterval(static_cast<int>(std::lround(in_.intervalS * 1000.0)));
        tests_.resize(in_.addresses.size());
        for (std::size_t i = 0; i < tests_.size(); ++i) {
            Prepare(i);
        }
        // This comes after the loop because the handler calls Stop through every controller, so
        // each one has to exist by then.
        QObject::connect(interrupt_, &Interrupt::requested, &context_, [this] {
            for (OneRun& t : tests_) {
                t.controller->Stop();
            }
        });
        poll_.start();
        // A loop of its own, so that a test that fails while starting reports to a command whose
        // other tests are already connected.
        for (std::size_t i = 0; i < tests_.size(); ++i) {
            tests_[i].controller->Start(SettingsFor(in_, in_.addresses[i]));
        }
    }

private:
    void Prepare(std::size_t i) {
        const std::uint8_t address = in_.addresses[i];
        OneRun& t = tests_[i];
        // bauds must hold at least one entry; the module gets the first.
        t.module = std::make_unique<BusCapacityModule>(link_, bus_, in_.bauds.front(), in_.timeoutMs, in_.retries,
                                                       address, folder_);
        QObject::connect(&poll_, &QTimer::timeout, t.module.get(), &BusCapacityModule::PollDue);
        t.controller = std::make_unique<runcontrol::CapacityController>(*t.module, runcontrol::ReportWriter());
        // The report is drawn by the helper while the event loop goes on; the test ends when it is there.
        t.controller->SetSummaryTexts(summaryTexts_);
        t.controller->SetReportStarter([this, i](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                                 std::function<void(const QString&)> done) {
            tests_[i].report =
                std::make_unique<ReportHelperRun>(helper_, files, summary.reason, in_.lang, std::move(done));
        });
        t.controller->SetReconnectLimitMs(static_cast<int>(std::lround(in_.reconnectS * 1000.0)));
        runcontrol::CapacityController& c = *t.controller;
        QObject::connect(t.module.get(), &BusCapacityModule::logProblem, &context_,
                         [this, address](const QString& text) {
                             progress_.Interrupt();
                             err_ << "loadctl: module " << int{address} << ": " << text.toStdString() << "\n";
                         });
        QObject::connect(&c, &runcontrol::CapacityController::sleepNotInhibited, &context_, [this, &c](const QString&) {
            // sleepNoted_ is shared by the tests, so with three modules the warning comes once and
            // not three times.
            if (!sleepNoted_ && !in_.quiet) {
                sleepNoted_ = true;
                const runcontrol::SleepInhibitor* inhibitor = c.Inhibitor();
                progress_.Interrupt();
                err_ << "loadctl: the computer may sleep during the test: no sleep lock ("
                     << (inhibitor != nullptr ? inhibitor->Problem().toStdString() : std::string()) << ")\n";
            }
        });
        QObject::connect(&c, &runcontrol::CapacityController::linkLost, &context_, [this, address] {
            progress_.Interrupt();
            err_ << "loadctl: module " << int{address} << ": link lost; retrying the port every 2 s for "
                 << capacity::DurationText(in_.reconnectS) << "\n";
        });
        QObject::connect(&c, &runcontrol::CapacityController::linkBack, &context_, [this, address] {
            progress_.Interrupt();
            err_ << "loadctl: module " << int{address} << ": link back; the test goes on\n";
        });
        QObject::connect(t.module.get(), &runcontrol::CapacityModule::reading, &context_, [this, address, i] {
            const runcontrol::CapacityController& tc = *tests_[i].controller;
            // A reading outside the running phase, or with no run to take figures from, leaves the
            // progress line as it is.
            if (tc.CurrentPhase() == runcontrol::CapacityController::Phase::kRunning && tc.Run() != nullptr) {
                // The state before and after Update is compared so that the note appears at the
                // change alone; later readings, from whichever module, find it closed already.
                const bool wasClosed = progress_.Closed();
                progress_.Update(address, tc.ElapsedS(), tc.Run()->Last(), tc.Outlook());
                if (progress_.Closed() && !wasClosed) {
                    err_ << "loadctl: standard output is closed; the test goes on without progress lines\n";
                }
            }
        });
        if (publisher_) {
            mqtt::Publisher* broker = publisher_.get();
            QObject::connect(&c, &runcontrol::CapacityController::started, broker, [broker, &c, address] {
                broker->SetPolling(address, true);
                broker->PublishCapacityStart(address, capacity::SettingsJson(c.Settings()));
            });
            QObject::connect(t.module.get(), &runcontrol::CapacityModule::reading, broker,
                             [broker, &c, &module = *t.module, address](const protocol::Measurement& m, int baudCode,
                                                                        protocol::MeasurementEvents events) {
                                 const protocol::MeasurementStore& kept = module.Readings();
                                 // The reading before m is the last but one in the store: with
                                 // three kept that is index 1, and with one kept there is none and
                                 // null is passed. This counts on the module storing m before it
                                 // emits reading.
                                 broker->PublishMeasurement(
                                     address, m, events, kept.size() > 1 ? &kept[kept.size() - 2] : nullptr,
                                     capacity::PresetsOf(c.Settings()), static_cast<std::uint16_t>(baudCode));
                             });
            // Connected ahead of Finished below. Qt calls slots in the order of connection, so the
            // stop message is handed over before the last test can end the command.
            QObject::connect(&c, &runcontrol::CapacityController::finished, broker,
                             [this, broker, address](const capacity::Summary& summary, const QString&) {
                                 broker->PublishCapacityStop(address, capacity::SummaryJson(summary, summaryTexts_));
                                 broker->SetPolling(address, false);
                             });
        }
        QObject::connect(
            &c, &runcontrol::CapacityController::failedToStart, &context_, [this, address, i](const QString& problem) {
                progress_.Interrupt();
                err_ << "loadctl: module " << int{address} << ": " << problem.toStdString() << "\n";
                // A cell already at its cut-off is the test asked for, not the module, at fault.
                tests_[i].status = tests_[i].controller->Refusal() ? kExitUsage : bus_.Lost() ? kExitPort : kExitModule;
                TestDone(i);
            });
        QObject::connect(
            &c, &runcontrol::CapacityController::finished, &context_,
            [this, i](const capacity::Summary& summary, const QString& problem) { Finished(i, summary, problem); });
    }

    void Finished(std::size_t i, const capacity::Summary& summary, const QString& problem) {
        const std::uint8_t address = in_.addresses[i];
        progress_.Interrupt();
        out_ << ResultLine(address, summary) << "\n";
        // Flushed before anything goes to err_, so the result stands above its messages when both
        // streams share a terminal.
        out_.flush();
        if (!problem.isEmpty()) {
            err_ << "loadctl: module " << int{address} << ": " << problem.toStdString() << "\n";
        }
        if (!in_.quiet) {
            err_ << "module " << int{address} << ": wrote "
                 << WrittenFiles(*tests_[i].module, tests_[i].controller->Files(), summary) << "\n";
        }
        // A test whose end went wrong (a file not written, the output not confirmed off) is no success, whatever
        // stopped it.
        tests_[i].status = ExitStatusOf(summary.reason);
        // A problem changes kExitOk alone: a test stopped by OTP with an unwritten file keeps
        // kExitCapacityStopped.
        if (!problem.isEmpty() && tests_[i].status == kExitOk) {
            tests_[i].status = kExitFiles;
        }
        TestDone(i);
    }

    void TestDone(std::size_t i) {
        tests_[i].done = true;
        for (const OneRun& t : tests_) {
            if (!t.done) {
                return;
            }
        }
        poll_.stop();
        progress_.Interrupt();
        int status = kExitOk;
        for (const OneRun& t : tests_) {
            // The highest number wins: one test ending with 0 and another with 4 make loadctl end
            // with 4. An interrupt overrides this below with its own status.
            status = std::max(status, t.status);
        }
        Finish(interrupt_->Requested() ? interrupt_->ExitStatus() : status);
    }

    void Finish(int status) {
        // done_ is emptied before the call, so a second Finish does nothing, and the function
        // being run is a temporary that stays alive even if it destroys this object.
        if (done_) {
            std::exchange(done_, nullptr)(status);
        }
    }

    const Invocation& in_;
    session::Link& link_;
    session::Bus& bus_;
    std::ostream& out_;
    std::ostream& err_;
    std::function<void(int)> done_;
    ProgressLine progress_;
    QObject context_;
    QString folder_;
    QString helper_;
    capacity::SummaryTexts summaryTexts_ = capacity::SummaryTexts::kOperator;
    Interrupt* interrupt_ = nullptr;
    CapacityRunsControl control_;
    // Declared after control_, which it points to, so it is destroyed first.
    std::unique_ptr<mqtt::Publisher> publisher_;
    QTimer poll_; // every module's poll tick, while its test polls
    // Declared after context_, publisher_ and poll_, so modules and controllers are gone before
    // the objects they are connected to.
    std::vector<OneRun> tests_;
    bool sleepNoted_ = false;
};

} // namespace

std::unique_ptr<CommandRun> StartCapacity(const Invocation& in, session::Link& link, session::Bus& bus,
                                          std::ostream& out, std::ostream& err, bool terminal,
                                          std::function<void(int)> done) {
    auto run = std::make_unique<CapacityCommand>(in, link, bus, out, err, terminal, std::move(done));
    run->Start();
    return run;
}

} // namespace loadpanel::cli
