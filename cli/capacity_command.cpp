#include "capacity_command.h"

#include "bus_capacity_module.h"
#include "capacity_bus.h"
#include "capacity_controller.h"
#include "data_file.h"
#include "exit_status.h"
#include "interrupt.h"
#include "progress_line.h"
#include "publisher.h"
#include "report_helper.h"
#include "time_text.h"
#include "workbook_log.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cmath>
#include <memory>

namespace loadpanel::cli {

namespace {

struct OneRun {
    std::unique_ptr<BusCapacityModule> module;
    std::unique_ptr<runcontrol::CapacityController> controller;
    bool done = false;
    int status = kExitOk;
};

capacity::CapacitySettings SettingsFor(const Invocation& in, std::uint8_t address) {
    capacity::CapacitySettings settings;
    settings.label = in.label;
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

std::string ResultLine(std::uint8_t address, const capacity::Summary& s) {
    char text[256];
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

// A command from the broker while the test runs is refused, as the window refuses it.
class CapacityRunsControl : public mqtt::ControlTarget {
public:
    bool CapacityRunning(int) const override { return true; }
    void Execute(int, const mqtt::ControlCommand&, std::function<void(const std::string&)> done) override {
        done("a capacity test is running");
    }
};

// The files of a test that are there whole: a report that failed is not among them.
std::string WrittenFiles(const BusCapacityModule& module, const runcontrol::CapacityController& controller,
                         const capacity::Summary& summary) {
    std::vector<std::string> paths;
    const log::WorkbookLog* log = module.Log().Log();
    if (log != nullptr) {
        paths.push_back(log->LogPath());
    }
    paths.push_back(log::DataFilePath(module.LogFolder(), summary.settings.logName));
    std::string text;
    for (const std::string& path : paths) {
        if (QFileInfo(QString::fromStdString(path)).isFile()) {
            text += (text.empty() ? "" : ", ") + path;
        }
    }
    for (const std::string& path : runcontrol::WrittenResults(controller.Files())) {
        text += (text.empty() ? "" : ", ") + path;
    }
    return text.empty() ? "nothing" : text;
}

} // namespace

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
    default:
        return kExitOk;
    }
}

int RunCapacity(const Invocation& in, session::Link& link, ModuleBus& bus, std::ostream& out, std::ostream& err,
                bool terminal) {
    const QString folder = QDir(QString::fromStdString(in.folder)).absolutePath();
    if (!QDir(folder).exists()) {
        err << "loadctl: bad value '" << in.folder << "' for --folder: no such folder\n";
        return kExitUsage;
    }
    const QString helper = ReportHelperPath();
    Interrupt& interrupt = Interrupt::Install();
    CapacityBus testBus(link, bus, in.bauds.front(), static_cast<int>(std::lround(in.intervalS * 1000.0)));
    ProgressLine progress(out, terminal, in.quiet);
    const runcontrol::ReportWriter writeReport = [&](const capacity::CapacityFiles& files,
                                                     const capacity::Summary& summary,
                                                     const std::vector<protocol::Measurement>&) {
        return WriteReportWithHelper(helper, files, summary.reason, in.lang);
    };

    // The files' texts follow --lang; what loadctl prints stays English.
    const capacity::SummaryTexts summaryTexts =
        in.lang == "zh" ? capacity::SummaryTexts::kChinese : capacity::SummaryTexts::kOperator;
    CapacityRunsControl control;
    std::unique_ptr<mqtt::Publisher> publisher;
    if (in.publish) {
        publisher = std::make_unique<mqtt::Publisher>(in.broker, &control);
        QObject::connect(publisher.get(), &mqtt::Publisher::diagnosticLine, [&err, &progress](const QString& line) {
            progress.Interrupt();
            err << "loadctl: " << line.toStdString() << "\n";
        });
        if (const QString problem = publisher->Start(); !problem.isEmpty()) {
            err << "loadctl: " << problem.toStdString() << "\n";
            return kExitUsage;
        }
    }

    std::vector<OneRun> tests(in.addresses.size());
    QEventLoop loop;
    bool sleepNoted = false;
    const auto allDone = [&tests] {
        for (const OneRun& t : tests) {
            if (!t.done) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const std::uint8_t address = in.addresses[i];
        OneRun& t = tests[i];
        t.module = std::make_unique<BusCapacityModule>(testBus, address, folder);
        t.controller = std::make_unique<runcontrol::CapacityController>(*t.module, writeReport);
        t.controller->SetSummaryTexts(summaryTexts);
        t.controller->SetReconnectLimitMs(static_cast<int>(std::lround(in.reconnectS * 1000.0)));
        runcontrol::CapacityController& c = *t.controller;
        QObject::connect(t.module.get(), &BusCapacityModule::logProblem,
                         [&err, &progress, address](const QString& text) {
                             progress.Interrupt();
                             err << "loadctl: module " << int{address} << ": " << text.toStdString() << "\n";
                         });
        QObject::connect(&c, &runcontrol::CapacityController::sleepNotInhibited, [&](const QString&) {
            if (!sleepNoted && !in.quiet) {
                sleepNoted = true;
                const runcontrol::SleepInhibitor* inhibitor = c.Inhibitor();
                progress.Interrupt();
                err << "loadctl: the computer may sleep during the test: no sleep lock ("
                    << (inhibitor != nullptr ? inhibitor->Problem().toStdString() : std::string()) << ")\n";
            }
        });
        QObject::connect(&c, &runcontrol::CapacityController::linkLost, [&, address] {
            progress.Interrupt();
            err << "loadctl: module " << int{address} << ": link lost; retrying the port every 2 s for "
                << capacity::DurationText(in.reconnectS) << "\n";
        });
        QObject::connect(&c, &runcontrol::CapacityController::linkBack, [&, address] {
            progress.Interrupt();
            err << "loadctl: module " << int{address} << ": link back; the test goes on\n";
        });
        QObject::connect(t.module.get(), &runcontrol::CapacityModule::reading, [&, address, i] {
            const runcontrol::CapacityController& tc = *tests[i].controller;
            if (tc.CurrentPhase() == runcontrol::CapacityController::Phase::kRunning && tc.Run() != nullptr) {
                const bool wasClosed = progress.Closed();
                progress.Update(address, tc.ElapsedS(), tc.Run()->Last(), tc.Outlook());
                if (progress.Closed() && !wasClosed) {
                    err << "loadctl: standard output is closed; the test goes on without progress lines\n";
                }
            }
        });
        if (publisher) {
            mqtt::Publisher* broker = publisher.get();
            QObject::connect(&c, &runcontrol::CapacityController::started, broker, [broker, &c, address] {
                broker->SetPolling(address, true);
                broker->PublishCapacityStart(address, capacity::SettingsJson(c.Settings()));
            });
            QObject::connect(t.module.get(), &runcontrol::CapacityModule::reading, broker,
                             [broker, &c, &module = *t.module, address](const protocol::Measurement& m, int baudCode,
                                                                        protocol::MeasurementEvents events) {
                                 const protocol::MeasurementStore& kept = module.Readings();
                                 broker->PublishMeasurement(
                                     address, m, events, kept.size() > 1 ? &kept[kept.size() - 2] : nullptr,
                                     capacity::PresetsOf(c.Settings()), static_cast<std::uint16_t>(baudCode));
                             });
            QObject::connect(&c, &runcontrol::CapacityController::finished, broker,
                             [broker, address, summaryTexts](const capacity::Summary& summary, const QString&) {
                                 broker->PublishCapacityStop(address, capacity::SummaryJson(summary, summaryTexts));
                                 broker->SetPolling(address, false);
                             });
        }
        QObject::connect(&c, &runcontrol::CapacityController::failedToStart, [&, address, i](const QString& problem) {
            progress.Interrupt();
            err << "loadctl: module " << int{address} << ": " << problem.toStdString() << "\n";
            // A cell already at its cut-off is the test asked for, not the module, at fault.
            tests[i].status = tests[i].controller->Refusal() ? kExitUsage : testBus.Lost() ? kExitPort : kExitModule;
            tests[i].done = true;
            if (allDone()) {
                loop.quit();
            }
        });
        QObject::connect(&c, &runcontrol::CapacityController::finished,
                         [&, address, i](const capacity::Summary& summary, const QString& problem) {
                             progress.Interrupt();
                             out << ResultLine(address, summary) << "\n";
                             out.flush();
                             if (!problem.isEmpty()) {
                                 err << "loadctl: module " << int{address} << ": " << problem.toStdString() << "\n";
                             }
                             if (!in.quiet) {
                                 err << "module " << int{address} << ": wrote "
                                     << WrittenFiles(*tests[i].module, *tests[i].controller, summary) << "\n";
                             }
                             // A test whose end went wrong (a file not written, the output not confirmed
                             // off) is no success, whatever stopped it.
                             tests[i].status = ExitStatusOf(summary.reason);
                             if (!problem.isEmpty() && tests[i].status == kExitOk) {
                                 tests[i].status = kExitFiles;
                             }
                             tests[i].done = true;
                             if (allDone()) {
                                 loop.quit();
                             }
                         });
    }
    QObject::connect(&interrupt, &Interrupt::requested, [&tests] {
        for (OneRun& t : tests) {
            t.controller->Stop();
        }
    });
    for (std::size_t i = 0; i < tests.size(); ++i) {
        tests[i].controller->Start(SettingsFor(in, in.addresses[i]));
    }
    loop.exec();
    // A Ctrl-C that came while the last files were written (the report helper runs apart from the terminal's
    // signals) is still told by the status.
    loop.processEvents();
    progress.Interrupt();

    int status = kExitOk;
    for (const OneRun& t : tests) {
        status = std::max(status, t.status);
    }
    return interrupt.Requested() ? interrupt.ExitStatus() : status;
}

} // namespace loadpanel::cli
