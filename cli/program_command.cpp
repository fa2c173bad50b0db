/*
 * Checks a discharge program file and runs the program on one or more modules that share a bus.
 * Each address gets its own module and controller, while a single timer drives the polls of them
 * all. The controllers' signals feed the progress line, the two output streams and, when
 * publishing is on, the broker. Each program ends through RunDone, which reports one exit status
 * through the done callback once the last has ended. The programs are held in a vector sized
 * before any is prepared, because the signal handlers find them by index.
 */
#include "program_command.h"

#include "bus_capacity_module.h"
#include "capacity_command.h"
#include "exit_status.h"
#include "interrupt.h"
#include "new_file.h"
#include "program_check.h"
#include "program_controller.h"
#include "program_file.h"
#include "progress_line.h"
#include "publisher.h"
#include "report_helper.h"
#include "time_text.h"

#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <memory>
#include <utility>

#include <unistd.h>

namespace loadpanel::cli {

namespace {

// Stops at the first prompt step and gives its place counted from 0, as in the file's array: a
// prompt in third place gives "steps[2]". The path is left alone when there is none. Messages
// during a run count steps from 1 instead.
bool HasPrompt(const capacity::Program& program, std::string& path) {
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        if (program.steps[i].kind == capacity::StepKind::kPrompt) {
            path = "steps[" + std::to_string(i) + "]";
            return true;
        }
    }
    return false;
}

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace

// Prints the reason itself and returns nothing on failure, so callers need only choose the exit
// status. A file that parses badly gets one line for each problem found.
std::optional<capacity::Program> ReadRunProgram(const Invocation& in, bool promptTerminal, std::ostream& err) {
    std::string text;
    std::string error;
    if (!capacity::ReadSmallFile(in.programFile, text, error)) {
        err << "loadctl: " << in.programFile << ": " << error << "\n";
        return std::nullopt;
    }
    std::vector<capacity::ProgramProblem> problems;
    std::optional<capacity::Program> program = capacity::ReadProgramJson(text, problems);
    if (!program) {
        for (const capacity::ProgramProblem& problem : problems) {
            err << "loadctl: " << in.programFile << ": " << capacity::ProblemText(problem) << "\n";
        }
        return std::nullopt;
    }
    std::string prompt;
    // Refused before anything starts, since nobody could press Enter and the program would stay at
    // that step.
    if (!in.noPrompt && !promptTerminal && HasPrompt(*program, prompt)) {
        err << "loadctl: " << in.programFile << ": " << prompt
            << ": a prompt step waits for Enter on a terminal, and standard input is none; --no-prompt skips such "
               "steps\n";
        return std::nullopt;
    }
    return program;
}

// Applies the same reading and prompt rule as a real run, including whether standard input is a
// terminal now, but opens no port and looks at neither the folder nor the broker.
int CheckRunProgram(const Invocation& in, std::ostream& out, std::ostream& err) {
    const std::optional<capacity::Program> program = ReadRunProgram(in, StandardInputIsTerminal(), err);
    if (!program) {
        return kExitUsage;
    }
    if (!in.quiet) {
        out << in.programFile << ": " << program->steps.size() << " steps, checked\n";
    }
    return kExitOk;
}

namespace {

// The member order matters: the controller holds a reference to the module, and members are
// destroyed in reverse, so the module goes last.
struct OneProgram {
    std::unique_ptr<BusCapacityModule> module;
    std::unique_ptr<runcontrol::ProgramController> controller;
    std::unique_ptr<ReportHelperRun> report;
    // Starts false, so a program that fails at once cannot end the command while later addresses
    // have yet to start.
    bool done = false;
    int status = kExitOk;
};

// One loadctl run: the program on each address, their polls on the one bus, the end once all are done.
class ProgramCommand : public CommandRun {
public:
    // The invocation, link, bus and streams are kept as references and must outlive the command.
    ProgramCommand(const Invocation& in, session::Link& link, session::Bus& bus, std::ostream& out, std::ostream& err,
                   bool terminal, std::function<void(int)> done)
        : in_(in), link_(link), bus_(bus), out_(out), err_(err), done_(std::move(done)),
          progress_(out, terminal, in.quiet), control_("a discharge program is running") {}

    // Checks what can fail without the modules first: the program, the folder, then the publisher.
    // Each failure finishes with the usage status before any controller exists.
    void Start() override {
        const std::optional<capacity::Program> program = ReadRunProgram(in_, StandardInputIsTerminal(), err_);
        if (!program) {
            Finish(kExitUsage);
            return;
        }
        program_ = *program;
        folder_ = QDir(QString::fromStdString(in_.folder)).absolutePath();
        if (!QDir(folder_).exists()) {
            err_ << "loadctl: bad value '" << in_.folder << "' for --folder: no such folder\n";
            Finish(kExitUsage);
            return;
        }
        helper_ = ReportHelperPath();
        interrupt_ = &Interrupt::Install();
        summaryTexts_ = in_.lang == "zh" ? capacity::SummaryTexts::kChinese : capacity::SummaryTexts::kOperator;
        if (in_.publish) {
            publisher_ = std::make_unique<mqtt::Publisher>(in_.broker, &control_);
            QObject::connect(publisher_.get(), &mqtt::Publisher::diagnosticLine, &context_,
                             [this](const QString& line) {
                                 // Ends the progress line before text goes to the error stream;
                                 // the other messages here do the same, so the two do not share a
                                 // line on a terminal.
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
        // Seconds become whole milliseconds, rounded to the nearest rather than cut: 0.5 gives
        // 500.
        poll_.setInterval(static_cast<int>(std::lround(in_.intervalS * 1000.0)));
        // Sized once, before Prepare, because the handlers index into it and the size must not
        // change while they are connected.
        runs_.resize(in_.addresses.size());
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            Prepare(i);
        }
        // An interrupt only asks each controller to stop. The command still ends through their
        // finished signals, so the results are printed as usual and RunDone picks the interrupt's
        // status.
        QObject::connect(interrupt_, &Interrupt::requested, &context_, [this] {
            for (OneProgram& r : runs_) {
                r.controller->Stop();
            }
        });
        if (!in_.noPrompt && StandardInputIsTerminal()) {
            enter_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            // Off until a prompt is shown; otherwise the notifier would consume input while no
            // step is waiting for it.
            enter_->setEnabled(false);
            QObject::connect(enter_.get(), &QSocketNotifier::activated, &context_, [this] { OnEnter(); });
        }
        poll_.start();
        // A second loop, so every module is connected before the first program starts. The
        // programs share the bus and the timer, and a signal from one may look at the state of
        // all.
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            runs_[i].controller->Start(program_, LabelFor(in_.addresses[i]));
        }
    }

private:
    // With several addresses each label gets the address, which keeps them apart: "cell" on 1 and
    // 2 gives "cell_a1" and "cell_a2", and an empty label gives "a1" and "a2". A single address
    // keeps the label as it is.
    std::string LabelFor(std::uint8_t address) const {
        std::string label = in_.label.empty() ? program_.name : in_.label;
        if (in_.addresses.size() > 1) {
            label += (label.empty() ? "a" : "_a") + std::to_string(address);
        }
        return label;
    }

    // Builds the module and controller for one address and connects their signals, without
    // starting anything. Handlers run with context_ or the publisher as receiver, so Qt drops the
    // connections when that object goes.
    void Prepare(std::size_t i) {
        const std::uint8_t address = in_.addresses[i];
        OneProgram& r = runs_[i];
        // Takes the first baud rate, so the list must not be empty.
        r.module = std::make_unique<BusCapacityModule>(link_, bus_, in_.bauds.front(), in_.timeoutMs, in_.retries,
                                                       address, folder_);
        // One timer serves all the modules: each timeout calls PollDue on every one, in the order
        // of the addresses.
        QObject::connect(&poll_, &QTimer::timeout, r.module.get(), &BusCapacityModule::PollDue);
        r.controller = std::make_unique<runcontrol::ProgramController>(*r.module, runcontrol::ReportWriter());
        runcontrol::ProgramController& c = *r.controller;
        c.SetSummaryTexts(summaryTexts_);
        c.SetSkipPrompts(in_.noPrompt);
        // The helper run is stored with its program, which keeps it alive after this handler
        // returns; it gets the done callback to report back with.
        c.SetReportStarter([this, i](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                     std::function<void(const QString&)> done) {
            runs_[i].report =
                std::make_unique<ReportHelperRun>(helper_, files, summary.reason, in_.lang, std::move(done));
        });
        c.SetReconnectLimitMs(static_cast<int>(std::lround(in_.reconnectS * 1000.0)));
        const auto say = [this, address](const std::string& text) {
            progress_.Interrupt();
            err_ << "loadctl: module " << int{address} << ": " << text << "\n";
        };
        QObject::connect(r.module.get(), &BusCapacityModule::logProblem, &context_,
                         [say](const QString& text) { say(text.toStdString()); });
        QObject::connect(&c, &runcontrol::ProgramController::sleepNotInhibited, &context_, [this](const QString& text) {
            // The flag is shared by all the programs: the warning is about the computer, so it is
            // given once and not for each address.
            if (!sleepNoted_ && !in_.quiet) {
                sleepNoted_ = true;
                progress_.Interrupt();
                err_ << "loadctl: the computer may sleep during the program: " << text.toStdString() << "\n";
            }
        });
        QObject::connect(&c, &runcontrol::ProgramController::linkLost, &context_, [this, say] {
            say("link lost; retrying the port every 2 s for " + capacity::DurationText(in_.reconnectS));
        });
        QObject::connect(&c, &runcontrol::ProgramController::linkBack, &context_,
                         [say] { say("link back; the program goes on"); });
        QObject::connect(&c, &runcontrol::ProgramController::stepStarted, &context_,
                         [this, address](int step, capacity::StepKind kind) {
                             if (!in_.quiet) {
                                 progress_.Interrupt();
                                 err_ << "module " << int{address} << ": step " << step + 1 << " ("
                                      << capacity::StepKindWord(kind) << ") started\n";
                             }
                         });
        QObject::connect(&c, &runcontrol::ProgramController::stepEnded, &context_,
                         [this, address](const capacity::StepResult& result) {
                             if (in_.quiet) {
                                 return;
                             }
                             progress_.Interrupt();
                             char text[200];
                             std::snprintf(text, sizeof text, "module %d: step %d (%s) ended by %s after %s: %.3f Ah",
                                           address, result.index + 1, capacity::StepKindWord(result.kind),
                                           capacity::EndCauseWord(result.cause),
                                           capacity::DurationText(result.DurationS()).c_str(), result.capacityAh);
                             err_ << text;
                             // Both the pulse and its median may be absent; the resistance is
                             // added only when both are there. The buffer can be used again
                             // because its first text has already gone to the stream.
                             if (result.pulse && result.pulse->medianMohm) {
                                 std::snprintf(text, sizeof text, ", DCIR (1 s, ΔI) %.1f mΩ median of %d",
                                               *result.pulse->medianMohm, result.pulse->accepted);
                                 err_ << text;
                             }
                             err_ << "\n";
                         });
        QObject::connect(&c, &runcontrol::ProgramController::promptOperator, &context_,
                         [this, address](int step, const QString& text) {
                             // Shown even with --quiet, since the program waits for the answer.
                             // The flush makes the text visible before the wait.
                             progress_.Interrupt();
                             out_ << "module " << int{address} << ": step " << step + 1 << ": " << text.toStdString()
                                  << " (press Enter to go on)\n";
                             out_.flush();
                             // Null when prompts are skipped or standard input is no terminal.
                             if (enter_) {
                                 enter_->setEnabled(true);
                             }
                         });
        QObject::connect(&c, &runcontrol::ProgramController::progressChanged, &context_,
                         [this, address, i](const runcontrol::ProgramProgress& p) {
                             const protocol::MeasurementStore& kept = runs_[i].module->Readings();
                             // Progress may be reported before the first reading; back() on an
                             // empty store would be invalid.
                             if (kept.empty()) {
                                 return;
                             }
                             // Compared with the state after the update, so the notice appears
                             // once, on the update that finds the output closed. The program
                             // itself is not stopped.
                             const bool wasClosed = progress_.Closed();
                             progress_.UpdateProgram(address, kept.back(), p);
                             if (progress_.Closed() && !wasClosed) {
                                 err_ << "loadctl: standard output is closed; the program goes on without progress "
                                         "lines\n";
                             }
                         });
        // Connected before Finished is. Qt calls handlers in the order of connection, so the
        // publisher gets the stop message before the last program can end the command.
        if (publisher_) {
            ConnectBroker(i);
        }
        QObject::connect(&c, &runcontrol::ProgramController::failedToStart, &context_,
                         [this, say, i](const QString& problem) {
                             say(problem.toStdString());
                             // A lost bus means the port failed, not this module, and has its own
                             // status.
                             runs_[i].status = bus_.Lost() ? kExitPort : kExitModule;
                             RunDone(i);
                         });
        QObject::connect(&c, &runcontrol::ProgramController::finished, &context_,
                         [this, i](const runcontrol::ProgramOutcome& outcome, const QString& problem) {
                             Finished(i, outcome, problem);
                         });
    }

    // Forwards one program's events to the publisher. The handlers hold references to the
    // controller and the module, which stay valid because runs_ keeps both behind pointers for the
    // life of the command.
    void ConnectBroker(std::size_t i) {
        const std::uint8_t address = in_.addresses[i];
        mqtt::Publisher* broker = publisher_.get();
        runcontrol::ProgramController& c = *runs_[i].controller;
        QObject::connect(&c, &runcontrol::ProgramController::started, broker, [broker, &c, address] {
            broker->SetPolling(address, true);
            broker->PublishCapacityStart(address, capacity::SettingsJson(c.Settings()));
        });
        QObject::connect(&c, &runcontrol::ProgramController::stepStarted, broker,
                         [broker, address](int step, capacity::StepKind kind) {
                             broker->PublishStepStart(address, step + 1, capacity::StepKindWord(kind));
                         });
        QObject::connect(&c, &runcontrol::ProgramController::stepEnded, broker,
                         [broker, address](const capacity::StepResult& result) {
                             broker->PublishStepEnd(address, result.index + 1, capacity::StepKindWord(result.kind),
                                                    capacity::EndCauseWord(result.cause), result.DurationS(),
                                                    result.capacityAh, result.energyWh);
                         });
        QObject::connect(runs_[i].module.get(), &runcontrol::CapacityModule::reading, broker,
                         [broker, &c, &module = *runs_[i].module, address](const protocol::Measurement& m, int baudCode,
                                                                           protocol::MeasurementEvents events) {
                             const protocol::MeasurementStore& kept = module.Readings();
                             // The newest stored reading is the one being published, so the one
                             // before it is second from the end: with 5 stored, index 3. The first
                             // reading has none before it and passes null.
                             broker->PublishMeasurement(address, m, events,
                                                        kept.size() > 1 ? &kept[kept.size() - 2] : nullptr,
                                                        c.WrittenPresets(), static_cast<std::uint16_t>(baudCode));
                         });
        QObject::connect(&c, &runcontrol::ProgramController::finished, broker,
                         [this, broker, address](const runcontrol::ProgramOutcome& outcome, const QString&) {
                             broker->PublishCapacityStop(address,
                                                         capacity::SummaryJson(outcome.summary, summaryTexts_));
                             broker->SetPolling(address, false);
                         });
    }

    // One Enter answers for all the programs, whichever of them asked, so Continue is called on
    // each controller.
    void OnEnter() {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            enter_->setEnabled(false); // end of input: nobody to press Enter; Ctrl-C still stops
            return;
        }
        // Input without a line end is dropped and the notifier stays on, so the wait goes on until
        // Enter itself arrives.
        if (std::find(buffer, buffer + got, '\n') == buffer + got) {
            return;
        }
        // Switched off again until the next promptOperator turns it on.
        enter_->setEnabled(false);
        for (OneProgram& r : runs_) {
            r.controller->Continue();
        }
    }

    // Prints the result line to the output and the rest to the error stream, so the results can be
    // piped on their own. The result and problem are printed even with --quiet; the list of files
    // is not.
    void Finished(std::size_t i, const runcontrol::ProgramOutcome& outcome, const QString& problem) {
        const std::uint8_t address = in_.addresses[i];
        const capacity::Summary& summary = outcome.summary;
        progress_.Interrupt();
        std::string line = ResultLine(address, summary);
        // A negative endStep names no step and must not be used as an index. An endStep of 2 is
        // shown as step 3.
        if (outcome.endStep >= 0) {
            line += ", at step " + std::to_string(outcome.endStep + 1) + " (" +
                    capacity::StepKindWord(outcome.program.steps[static_cast<std::size_t>(outcome.endStep)].kind) + ")";
        }
        out_ << line << "\n";
        out_.flush();
        if (!problem.isEmpty()) {
            err_ << "loadctl: module " << int{address} << ": " << problem.toStdString() << "\n";
        }
        if (!in_.quiet) {
            err_ << "module " << int{address} << ": wrote "
                 << WrittenFiles(*runs_[i].module, runs_[i].controller->Files(), summary) << "\n";
        }
        runs_[i].status = ExitStatusOf(summary.reason);
        // A problem alongside a good result becomes the files status; a status that already tells
        // of a failure is kept.
        if (!problem.isEmpty() && runs_[i].status == kExitOk) {
            runs_[i].status = kExitFiles;
        }
        RunDone(i);
    }

    // Called on both ways out of a program, failedToStart and finished. It returns early until
    // every program is done, so polling goes on for those still running.
    void RunDone(std::size_t i) {
        runs_[i].done = true;
        for (const OneProgram& r : runs_) {
            if (!r.done) {
                return;
            }
        }
        poll_.stop();
        progress_.Interrupt();
        int status = kExitOk;
        for (const OneProgram& r : runs_) {
            // The highest status wins, so one failed module is not hidden by others that
            // succeeded. The numeric order of the exit statuses therefore sets their priority.
            status = std::max(status, r.status);
        }
        // An interrupt takes precedence over whatever the programs returned.
        Finish(interrupt_ != nullptr && interrupt_->Requested() ? interrupt_->ExitStatus() : status);
    }

    // The callback is emptied before it is called, so it runs at most once, even if the call leads
    // back here.
    void Finish(int status) {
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
    // Receiver for the handlers that use this object's members. The Interrupt object is not owned
    // here, so its connection must be cut when the command goes, which the end of context_ does.
    QObject context_;
    capacity::Program program_;
    QString folder_;
    QString helper_;
    capacity::SummaryTexts summaryTexts_ = capacity::SummaryTexts::kOperator;
    Interrupt* interrupt_ = nullptr;
    // Declared before publisher_, which is given its address, so it is destroyed after it.
    CapacityRunsControl control_;
    std::unique_ptr<mqtt::Publisher> publisher_;
    std::unique_ptr<QSocketNotifier> enter_;
    QTimer poll_;
    // Declared after the timer, the notifier and the publisher, so the programs are destroyed
    // before them.
    std::vector<OneProgram> runs_;
    bool sleepNoted_ = false;
};

} // namespace

// Start may already fail here, in which case done is called before this returns. The caller must
// not count on holding the run by then; it still gets the finished object back.
std::unique_ptr<CommandRun> StartProgram(const Invocation& in, session::Link& link, session::Bus& bus,
                                         std::ostream& out, std::ostream& err, bool terminal,
                                         std::function<void(int)> done) {
    auto run = std::make_unique<ProgramCommand>(in, link, bus, out, err, terminal, std::move(done));
    run->Start();
    return run;
}

} // namespace loadpanel::cli
