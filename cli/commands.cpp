/*
 * Runs one loadctl command as a chain of callbacks on the Qt event loop. StartCommand builds a
 * Run, whose Start opens the port where one is needed and picks the first step; a step that talks
 * to a module submits a frame and goes on to the next address from the reply's callback. Readings
 * go through a pipeline per address, and the terminal, the files and the broker take them from
 * there. Failures gather in one status, the larger number winning, until Finish hands it over. A
 * watch adds a timer between rounds and a queue of broker commands, worked off after a round's
 * reads.
 */
#include "commands.h"

#include "bus.h"
#include "clear_rule.h"
#include "csv_journal.h"
#include "exchange_problem.h"
#include "exit_status.h"
#include "interrupt.h"
#include "log_messages.h"
#include "port_names.h"
#include "port_opening.h"
#include "preset_limits.h"
#include "publisher.h"
#include "reading_output.h"
#include "registers.h"
#include "requests.h"
#include "serial_port_link.h"
#include "watch_workbook.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace loadpanel::cli {

namespace {

using protocol::Frame;
using serial::PortMapping;
using serial::PortNames;

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The size test has to come first: for a text shorter than the ending the unsigned subtraction
// would wrap and compare would throw. The match is case-sensitive, so "a.CSV" does not end with
// ".csv".
bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The device of --port as port 1 of the link: COMn as the window maps it, anything else a device path.
PortNames PortNamesFor(const std::string& port) {
    // Takes COM1 to COM999 in either case, without leading zeros: "com7" gives 7, while "COM0",
    // "COM07" and "COM1000" do not match and are used as device paths. Static, so the pattern is
    // built once.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromStdString(port);
    const QRegularExpressionMatch match = com.match(text);
    PortMapping mapping;
    mapping.ok = true;
    mapping.portNo = 1;
    mapping.device = match.hasMatch() ? PortNames().DeviceFor(match.captured(1).toInt()) : text;
    PortNames names;
    names.Add(mapping);
    return names;
}

// Commands from the broker wait here until the watch is between rounds, so that none cuts into a read.
class QueuedControl : public mqtt::ControlTarget {
public:
    struct Item {
        int address;
        mqtt::ControlCommand command;
        // Answers the sender: an empty text means the module took the command, anything else is
        // the reason it was not carried out.
        std::function<void(const std::string&)> done;
    };
    // A watch starts no capacity test, so there is none to report for any address.
    bool CapacityRunning(int) const override { return false; }
    // Returns at once without touching the bus. RunBrokerCommands takes the item out after the
    // round's reads and calls its `done` then.
    void Execute(int address, const mqtt::ControlCommand& command,
                 std::function<void(const std::string&)> done) override {
        items.push_back({address, command, std::move(done)});
    }
    std::vector<Item> items;
};

using session::BusReply;

// One command's run: the line, the bus over it, and where its words go. Every step runs from the event loop:
// an exchange's reply starts the next step, and the run ends by calling `done` once with its exit status.
class Run : public CommandRun {
public:
    Run(const Invocation& in, const CommandParts& parts, std::ostream& out, std::ostream& err,
        std::function<void(int)> done)
        : in_(in), parts_(parts), out_(out), err_(err), done_(std::move(done)), link_(PortNamesFor(in.port)),
          bus_(link_) {}

    void Start() override {
        // The commands down to the program check are dealt with before the port is opened here, so
        // a missing or busy device cannot end them through OpenAt.
        if (in_.command == Command::Ports) {
            Finish(Ports());
            return;
        }
        if (in_.command == Command::Recover || in_.command == Command::Report) {
            capacity_ = parts_.startRecover(in_, out_, err_, in_.command == Command::Report,
                                            [this](int status) { Finish(status); });
            return;
        }
        if (in_.command == Command::Run && in_.check) {
            Finish(parts_.checkProgram(in_, out_, err_));
            return;
        }
        // PortNamesFor entered the device of --port under number 1. The path is kept for messages,
        // such as the one for a device that went away.
        device_ = link_.DeviceFor(1);
        // `bauds` must hold at least one rate, since front() of an empty vector is undefined. Only
        // Scan goes on to the later ones.
        if (const int status = OpenAt(in_.bauds.front()); status != kExitOk) {
            Finish(status);
            return;
        }
        switch (in_.command) {
        case Command::Scan:
            Scan(0, 0, 0);
            return;
        case Command::Read:
            // Taken before the first exchange, so the JSON and CSV functions get the start of the
            // command and not the moment a module answered.
            began_ = NowMs();
            Read(0);
            return;
        case Command::Watch:
            Watch();
            return;
        case Command::Set:
            Set(0);
            return;
        case Command::On:
            EachAddress([](std::uint8_t a) { return protocol::OutputSwitchRequest(a, 1); }, "output on", 0);
            return;
        case Command::Off:
            EachAddress([](std::uint8_t a) { return protocol::OutputSwitchRequest(a, 0); }, "output off", 0);
            return;
        case Command::Clear:
            Clear(0);
            return;
        case Command::SetAddress:
            SetAddress();
            return;
        case Command::Test:
            // isatty asks about the process's standard output, which says something about out_
            // only when out_ is std::cout; with another stream the flag must be false even if the
            // shell is on a terminal.
            capacity_ =
                parts_.startCapacity(in_, link_, bus_, out_, err_, &out_ == &std::cout && ::isatty(STDOUT_FILENO) == 1,
                                     [this](int status) { Finish(status); });
            return;
        case Command::Run:
            capacity_ =
                parts_.startProgram(in_, link_, bus_, out_, err_, &out_ == &std::cout && ::isatty(STDOUT_FILENO) == 1,
                                    [this](int status) { Finish(status); });
            return;
        // Start has returned for these before the switch. Should one get here after all, the
        // Finish below still ends the run instead of leaving the caller waiting for `done`.
        case Command::Ports:
        case Command::Recover:
        case Command::Report:
            break;
        }
        Finish(kExitUsage);
    }

private:
    // Empties done_ before calling it, so a second Finish, even one made from inside the callback,
    // does nothing. The flush comes first so that the output has left the buffer when the caller
    // acts on the status.
    void Finish(int status) {
        if (done_) {
            out_.flush();
            std::exchange(done_, nullptr)(status);
        }
    }

    // Sends the frame on the bus; `then` gets what came of it. Reads are tried again as --retries says.
    void Exchange(const Frame& frame, bool read, std::function<void(const BusReply&)> then) {
        session::BusPolicy policy;
        policy.waitMs = in_.timeoutMs;
        policy.read = read;
        policy.retries = in_.retries;
        // The reply is connected after Submit has returned, so it has to finish later, from the
        // event loop: a signal sent inside Submit would be missed and the run would stop without a
        // next step.
        BusReply* reply = bus_.Submit(frame, policy);
        // With context_ as the receiver the callback cannot run once this Run is gone, although it
        // captures the Run's `this` through `then`.
        QObject::connect(reply, &BusReply::finished, &context_, [reply, then = std::move(then)] { then(*reply); });
    }

    int OpenAt(int baud) {
        const QString message = OpenPort(link_, baud);
        if (!message.isEmpty()) {
            err_ << "loadctl: " << message.toStdString() << "\n";
            return kExitPort;
        }
        return kExitOk;
    }

    // For confirmations and progress, which go to err_ so that standard output carries just the
    // command's results. Failures are written to err_ directly and so show even when quiet.
    void Say(const std::string& text) {
        if (!in_.quiet) {
            err_ << text << "\n";
        }
    }

    // The failure's message, and the status it ends the command with.
    int Failed(const BusReply& reply) {
        // A lost device affects each address still to come, so it has a status of its own. Any
        // other failure concerns one module, and the commands that take several addresses go on
        // after it.
        if (reply.Result() == BusReply::Outcome::DeviceLost) {
            err_ << "loadctl: the device " << device_.toStdString() << " went away\n";
            return kExitPort;
        }
        err_ << "loadctl: " << session::ExchangeProblem::Of(reply).toStdString() << "\n";
        return kExitModule;
    }

    // A lost port ends a command that goes from module to module; true when it has ended.
    bool EndedByThePort() {
        // status_ is kept with std::max, so a lost port shows here only while kExitPort is
        // numerically above whatever status_ held before. Keep that in mind when changing the exit
        // codes.
        if (status_ != kExitPort) {
            return false;
        }
        Finish(status_);
        return true;
    }

    // A failed exchange keeps its status for the end; true when it lost the port and so ended the command.
    bool EndedBy(const BusReply& reply) {
        status_ = std::max(status_, Failed(reply));
        return EndedByThePort();
    }

    // Reads the module's block into its pipeline; `then` gets the reading as kept there, or null when none came
    // (status_ says why).
    void ReadModule(std::uint8_t address, std::function<void(const session::AcceptedReading*)> then) {
        // The block is asked for as a read, so a silent module gets the retries. The pointer
        // handed to `then` belongs to the pipeline: Read turns it into a ModuleReading of its own
        // before it asks the next module.
        Exchange(protocol::ReadBlockRequest(address), true,
                 [this, address, then = std::move(then)](const BusReply& reply) {
                     if (!reply.Ok()) {
                         // The status is set before `then` runs, because the callbacks look at
                         // status_ to tell a lost port from a module that did not answer.
                         status_ = std::max(status_, Failed(reply));
                         then(nullptr);
                         return;
                     }
                     const session::AcceptedReading* taken = readings_.For(address).Take(
                         address, reinterpret_cast<const std::uint8_t*>(reply.Bytes().constData()),
                         static_cast<std::size_t>(reply.Bytes().size()), reply.EndedMs());
                     // The bus has already accepted the reply as a good one, so a block that does
                     // not decode is an error in the program and not a fault on the line; it is
                     // thrown instead of counted against the module.
                     if (taken == nullptr) {
                         throw std::logic_error("an accepted read-block reply that does not decode");
                     }
                     then(taken);
                 });
    }

    // Goes through the addresses by calling itself from each reply, then prints in one go. A
    // module that did not answer is left out of the output and shows in the exit status; a lost
    // port ends the command before anything is printed.
    void Read(std::size_t next) {
        if (next < in_.addresses.size()) {
            ReadModule(in_.addresses[next], [this, next](const session::AcceptedReading* r) {
                if (r != nullptr) {
                    collected_.push_back(ModuleReadingOf(*r));
                }
                if (!EndedByThePort()) {
                    Read(next + 1);
                }
            });
            return;
        }
        const std::int64_t began = began_;
        const std::vector<ModuleReading>& readings = collected_;
        // Decided by the addresses asked for, not by those that answered, so the layout is known
        // beforehand. With addresses 1 and 2 and an answer from 2 alone, JSON is still an array,
        // of one object, and CSV still has its layout for several modules.
        const bool several = in_.addresses.size() > 1;
        switch (in_.format) {
        case Format::Table:
            if (!readings.empty()) {
                out_ << TableHeader(false) << "\n";
            }
            for (const ModuleReading& r : readings) {
                out_ << TableRow(r, false) << "\n";
            }
            break;
        case Format::Json:
            if (!several) {
                for (const ModuleReading& r : readings) {
                    out_ << JsonObject(r, began) << "\n";
                }
            } else {
                // The separator goes before each object, so none trails the last: two readings
                // give "[", a newline and the first, ",", a newline and the second, then "]" on
                // its own line. Without readings the result is an empty array, still valid JSON.
                out_ << "[";
                for (std::size_t i = 0; i < readings.size(); ++i) {
                    out_ << (i == 0 ? "\n" : ",\n") << JsonObject(readings[i], began);
                }
                out_ << "\n]\n";
            }
            break;
        case Format::Csv:
            out_ << CsvHeader(several) << "\n";
            for (const ModuleReading& r : readings) {
                out_ << CsvRow(r, began, several) << "\n";
            }
            break;
        }
        Finish(status_);
    }

    // Where a watch writes besides the terminal.
    struct Outputs {
        std::unique_ptr<log::CsvJournal> lines; // .csv or .jsonl: each line in one write, synced
        std::string waitingLines;               // lines the disk refused, written first with the next one
        // One workbook per watched address, for an .xlsx output. Either these or `lines` are in
        // use, never both, and without an output path neither is.
        std::map<std::uint8_t, std::unique_ptr<WatchWorkbook>> workbooks;
        bool lost = false; // something that should be in a file is not: the watch does not end as a success
    };

    // A line for the .csv or .jsonl file. One the disk refuses waits and goes first with the next, so a disk
    // full for a while leaves no gap; the operator is told when writes fail and when they work again.
    void WriteLine(Outputs& outputs, const std::string& line) {
        // If line A is refused, it stays in waitingLines and the operator is told once. When B
        // comes, A and B go out in a single Write; if that works, the buffer is emptied and the
        // recovery is reported. The whole buffer is sent again each time, so this counts on a
        // refused Write leaving nothing of it in the file.
        const bool wasWaiting = !outputs.waitingLines.empty();
        outputs.waitingLines += line;
        if (outputs.lines->Write(outputs.waitingLines)) {
            outputs.waitingLines.clear();
            if (wasWaiting) {
                err_ << "loadctl: " << outputs.lines->path() << ": writes work again; no line is missing\n";
            }
        } else if (!wasWaiting) {
            err_ << "loadctl: " << outputs.lines->path()
                 << ": the disk refuses writes; lines wait in memory and are tried again with each reading\n";
        }
    }

    // Runs before the first reading, so a path that cannot be written ends the watch as a usage
    // error before any module is asked. An empty path means no file and is a success.
    int OpenOutputs(Outputs& outputs) {
        const std::string& path = in_.output;
        if (path.empty()) {
            return kExitOk;
        }
        const bool several = in_.addresses.size() > 1;
        if (EndsWith(path, ".xlsx")) {
            const QFileInfo file(QString::fromStdString(path));
            const std::string folder = file.absolutePath().toStdString();
            // Cuts at the last dot, so "load.v2.xlsx" gives "load.v2". With one address that is
            // the workbook's name; with addresses 1 and 2 the names become "load.v2_a1" and
            // "load.v2_a2".
            const std::string base = file.completeBaseName().toStdString();
            if (!file.absoluteDir().exists()) {
                err_ << "loadctl: cannot write " << path << ": no folder " << folder << "\n";
                return kExitUsage;
            }
            for (std::uint8_t address : in_.addresses) {
                std::unique_ptr<WatchWorkbook>& workbook = outputs.workbooks[address];
                workbook = parts_.openWorkbook(folder, several ? base + "_a" + std::to_string(address) : base, err_);
                if (!workbook->Begun()) {
                    return kExitUsage;
                }
            }
            return kExitOk;
        }
        log::CsvJournal::CreateError why = log::CsvJournal::CreateError::None;
        std::string error;
        outputs.lines = log::CsvJournal::Create(path, true, why, error, {false, "\n"});
        if (!outputs.lines) {
            err_ << "loadctl: cannot write " << path << ": "
                 << (why == log::CsvJournal::CreateError::NameTaken ? "it exists already; loadctl writes only new files"
                                                                    : error)
                 << "\n";
            return kExitUsage;
        }
        // Sent through WriteLine like a reading: if the disk refuses the header, it waits in front
        // of the first row and the file still begins with it. A .jsonl file has no header.
        if (EndsWith(path, ".csv")) {
            WriteLine(outputs, CsvHeader(several) + "\n");
        }
        return kExitOk;
    }

    // False when something the watch read is in no file.
    bool CloseOutputs(Outputs& outputs) {
        // Stopped before anything is counted: BrokerGotEverything reads the dropped and unsent
        // numbers afterwards, so the publisher is stopped here but not destroyed.
        if (publisher_) {
            publisher_->Stop();
        }
        for (auto& [address, workbook] : outputs.workbooks) {
            // Close stands on the left of || on purpose. With outputs.lost first, one failed
            // workbook would short-circuit the rest and they would not be closed.
            outputs.lost = !workbook->Close([this](const std::string& text) { Say(text); }) || outputs.lost;
        }
        if (outputs.lines) {
            // One last try for the lines still waiting. Each ends in a newline, so counting
            // newlines counts lines: "A\nB\n" left over is reported as 2. A CSV header that never
            // got out counts as one too.
            if (outputs.lines->Write(outputs.waitingLines)) {
                outputs.waitingLines.clear();
            }
            const auto missing = std::count(outputs.waitingLines.begin(), outputs.waitingLines.end(), '\n');
            if (missing > 0) {
                err_ << "loadctl: " << missing << (missing == 1 ? " line" : " lines") << " could not be written to "
                     << outputs.lines->path() << "\n";
                outputs.lost = true;
            } else {
                Say("wrote " + outputs.lines->path());
            }
        }
        return !outputs.lost;
    }

    void Watch() {
        // Set before anything else in the watch: Round, RoundDone and EndWatch use the pointer
        // without a null test.
        interrupt_ = &Interrupt::Install();
        if (const int status = OpenOutputs(outputs_); status != kExitOk) {
            Finish(status);
            return;
        }
        if (in_.publish) {
            publisher_ = std::make_unique<mqtt::Publisher>(in_.broker, &control_);
            // Connection changes and every command from the broker with its answer, even when quiet.
            QObject::connect(publisher_.get(), &mqtt::Publisher::diagnosticLine,
                             [this](const QString& line) { err_ << "loadctl: " << line.toStdString() << "\n"; });
            if (const QString problem = publisher_->Start(); !problem.isEmpty()) {
                err_ << "loadctl: " << problem.toStdString() << "\n";
                // Dropped before CloseOutputs, which would otherwise call Stop on a publisher that
                // did not start.
                publisher_.reset();
                CloseOutputs(outputs_);
                Finish(kExitUsage);
                return;
            }
            for (std::uint8_t address : in_.addresses) {
                publisher_->SetPolling(address, true);
            }
        }
        several_ = in_.addresses.size() > 1;
        jsonl_ = EndsWith(in_.output, ".jsonl");
        // Quiet silences the readings only when a file takes them; quiet without an output file
        // still prints them.
        echo_ = !(in_.quiet && !in_.output.empty());
        began_ = NowMs();
        // In milliseconds on the same clock as NowMs, with 0 for no time limit: a duration of 1.5
        // gives began_ + 1500.
        end_ = in_.durationS ? began_ + std::llround(*in_.durationS * 1000.0) : 0;
        interval_ = static_cast<std::int64_t>(std::llround(in_.intervalS * 1000.0));
        if (echo_ && in_.format == Format::Table) {
            out_ << TableHeader(true) << "\n";
        } else if (echo_ && in_.format == Format::Csv) {
            out_ << CsvHeader(several_) << "\n";
        }
        out_.flush();
        // Single-shot, because RoundDone sets each wait anew from the length of the round; a
        // repeating timer could fire while a slow round is still on the bus. Qt's default coarse
        // timer may be off by 5 percent, 3 seconds in a minute, hence the precise type.
        nextRound_.setSingleShot(true);
        nextRound_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&nextRound_, &QTimer::timeout, &context_, [this] { Round(); });
        // Ctrl-C ends the wait between rounds at once; a round under way finishes its exchange first.
        QObject::connect(interrupt_, &Interrupt::requested, &context_, [this] {
            // An active timer means that no round is under way, so it is stopped, lest it start a
            // second Round, and Round ends the watch. During a round nothing happens here: the
            // request is seen in RoundDone, once the remaining modules and the queued broker
            // commands are through.
            if (nextRound_.isActive()) {
                nextRound_.stop();
                Round();
            }
        });
        Round();
    }

    void Round() {
        // The end is tested before the reads, so no round begins at or after end_. roundStart_ is
        // also the base from which RoundDone reckons the next start.
        roundStart_ = NowMs();
        if ((end_ != 0 && roundStart_ >= end_) || interrupt_->Requested()) {
            EndWatch();
            return;
        }
        WatchModule(0);
    }

    void WatchModule(std::size_t next) {
        if (next == in_.addresses.size()) {
            // Looked at after the last module and not in Show, so the files and the broker still
            // get the complete round.
            if (stdoutClosed_) {
                // Nobody reads the lines any more (`| head`): the watch ends as at the end of its count.
                Say("loadctl: standard output is closed; the watch ends");
                EndWatch();
                return;
            }
            // Forgets the switches of the round before: the readings just taken are newer than
            // what those commands left behind.
            outputNow_.clear();
            RunBrokerCommands();
            return;
        }
        const std::uint8_t address = in_.addresses[next];
        ReadModule(address, [this, address, next](const session::AcceptedReading* r) {
            // Not EndedByThePort, because the outputs have to be closed before the run finishes. A
            // module that merely did not answer leaves its mark in status_ and is asked again in
            // the next round.
            if (status_ == kExitPort) {
                CloseOutputs(outputs_);
                Finish(status_);
                return;
            }
            if (r != nullptr) {
                Show(address, *r);
            }
            WatchModule(next + 1);
        });
    }

    // One reading of the watch, to the terminal, the files and the broker.
    void Show(std::uint8_t address, const session::AcceptedReading& taken) {
        // The module's pipeline has kept it and given its events: every output below takes them.
        const ModuleReading r = ModuleReadingOf(taken);
        if (publisher_) {
            publisher_->PublishMeasurement(address, taken.measurement, taken.events, taken.previous,
                                           protocol::PresetsOf(taken.reading.registers),
                                           taken.reading.registers[protocol::RegBaudCode]);
        }
        if (echo_) {
            switch (in_.format) {
            case Format::Table:
                out_ << TableRow(r, true) << "\n";
                break;
            case Format::Json:
                out_ << JsonObject(r, began_) << "\n";
                break;
            case Format::Csv:
                out_ << CsvRow(r, began_, several_) << "\n";
                break;
            }
            // Flushed with each reading, so that a program behind a pipe sees it at once and a
            // closed output shows in the stream's state now, not when a buffer has filled up.
            out_.flush();
            if (!out_.good()) {
                stdoutClosed_ = true;
            }
        }
        if (outputs_.lines) {
            // The file's format follows the ending of its name and not in_.format, so the terminal
            // can show a table while the file collects CSV or JSON lines.
            WriteLine(outputs_, (jsonl_ ? JsonObject(r, began_) : CsvRow(r, began_, several_)) + "\n");
        }
        if (const auto workbook = outputs_.workbooks.find(address); workbook != outputs_.workbooks.end()) {
            workbook->second->Append(taken.reading, taken.measurement, taken.events);
        }
    }

    // After the round's reads: the broker's commands, then the next round when it is due.
    void RoundDone() {
        // Counts the round whether or not any module answered, so a count of 3 ends after three
        // rounds even on a silent line.
        ++round_;
        if (in_.count && round_ >= *in_.count) {
            EndWatch();
            return;
        }
        // Reckoned from the start of the round, so the time spent reading is not added to the
        // interval: with 1000 ms and a round begun at 5000 that took 300, the wait is 700. Had it
        // taken 1400, the next round would start at once, at 6400, and later ones would be
        // reckoned from there; missed starts are not made up.
        std::int64_t until = roundStart_ + interval_;
        if (end_ != 0) {
            // Shortens the last wait so that the watch ends on time. With a duration of 10 s and
            // an interval of 4 s, quick rounds start at 0, 4 and 8; the next wait is cut from 12
            // to 10, where Round finds the end reached and reads nothing more.
            until = std::min(until, end_);
        }
        const std::int64_t now = NowMs();
        if (until <= now || interrupt_->Requested()) {
            Round();
            return;
        }
        nextRound_.start(static_cast<int>(until - now));
    }

    void EndWatch() {
        // Both checks run before either result is judged, so the operator hears about missing
        // lines and unsent messages alike. The files come first because closing them also stops
        // the publisher.
        const bool filesComplete = CloseOutputs(outputs_);
        const bool brokerComplete = BrokerGotEverything();
        // Incomplete files outrank an incomplete broker queue, and both count only if no module
        // has failed. After them an interrupt's own exit status takes the place of status_, even
        // when that holds a module's failure.
        if (!filesComplete && status_ == kExitOk) {
            Finish(kExitFiles);
            return;
        }
        if (!brokerComplete && status_ == kExitOk) {
            Finish(kExitBroker);
            return;
        }
        Finish(interrupt_->Requested() ? interrupt_->ExitStatus() : status_);
    }

    // After the publisher's stop: false, and why, when readings were dropped or were still queued.
    bool BrokerGotEverything() {
        if (!publisher_) {
            return true;
        }
        const std::uint64_t dropped = publisher_->Dropped();
        const std::size_t unsent = publisher_->Unsent();
        if (dropped > 0) {
            err_ << "loadctl: mqtt: " << dropped << (dropped == 1 ? " reading was" : " readings were")
                 << " dropped: the queue for the broker was full\n";
        }
        if (unsent > 0) {
            err_ << "loadctl: mqtt: " << unsent << (unsent == 1 ? " message" : " messages")
                 << " never reached the broker: still queued at the end\n";
        }
        return dropped == 0 && unsent == 0;
    }

    // The broker's commands that came in since the last round, one after another; each is answered with the
    // module's word.
    void RunBrokerCommands() {
        // Handles one command per call and comes back for the next from its reply. A command that
        // arrives during an exchange joins the queue and is still carried out in this round; the
        // round is done when the queue is found empty.
        if (control_.items.empty()) {
            RoundDone();
            return;
        }
        // Moved out and erased before any exchange: Execute may append to the vector while the
        // reply is awaited, and a reference into it could then dangle.
        QueuedControl::Item item = std::move(control_.items.front());
        control_.items.erase(control_.items.begin());
        const auto address = static_cast<std::uint8_t>(item.address);
        const session::ReadingPipeline* module = readings_.Find(address);
        // Without a reading there is no output state to judge the command by and no presets to
        // complete it with, so it is answered here and nothing is sent.
        if (module == nullptr || module->Last() == nullptr) {
            item.done("module " + std::to_string(item.address) + " is not watched here, or has not answered yet");
            RunBrokerCommands();
            return;
        }
        const protocol::Reading& last = module->Last()->reading;
        // The first command for a module in this round takes the output state from its reading;
        // later ones find the entry already there. If the reading says off and the queue holds
        // "on" and then "clear", the first sets the entry to 1 and the second is judged with the
        // output on, although the reading still says 0.
        const std::int16_t powerState = outputNow_.try_emplace(address, last.powerState).first->second;
        const mqtt::ControlCommand& c = item.command;
        if (std::string refusal = mqtt::ModuleStateRefusal(c, powerState != 0); !refusal.empty()) {
            item.done(refusal);
            RunBrokerCommands();
            return;
        }
        const auto& registers = last.registers;
        Frame request;
        switch (c.kind) {
        case mqtt::ControlCommand::Kind::OutputOn:
        case mqtt::ControlCommand::Kind::OutputOff:
            request = protocol::OutputSwitchRequest(address, c.kind == mqtt::ControlCommand::Kind::OutputOn ? 1 : 0);
            break;
        case mqtt::ControlCommand::Kind::Clear:
            request = protocol::DataClearRequest(address);
            break;
        case mqtt::ControlCommand::Kind::SetPresets:
            // The block holds the baud code and the output state besides the presets. The state
            // comes from outputNow_ through powerState and not from the reading, or presets set
            // right after a switch in the same round would write the old state back.
            request =
                protocol::PresetBlockWrite(address, c.PresetsOver(protocol::PresetsOf(registers)),
                                           static_cast<std::int16_t>(registers[protocol::RegBaudCode]), powerState);
            break;
        }
        // `c` refers into `item`, which is gone by the time the reply comes, so the callback takes
        // a copy of the kind and the moved `done`.
        const mqtt::ControlCommand::Kind kind = c.kind;
        Exchange(request, false, [this, address, kind, done = std::move(item.done)](const BusReply& reply) {
            if (reply.Ok() &&
                (kind == mqtt::ControlCommand::Kind::OutputOn || kind == mqtt::ControlCommand::Kind::OutputOff)) {
                // The next command of this round judges the output as it now is.
                outputNow_[address] = kind == mqtt::ControlCommand::Kind::OutputOn ? 1 : 0;
            }
            // Answered before a lost device is dealt with, since CloseOutputs stops the publisher
            // that carries the answer. Other failures go to the sender alone and leave the exit
            // status of the watch as it was.
            done(reply.Ok() ? std::string() : session::ExchangeProblem::Of(reply).toStdString());
            if (reply.Result() == BusReply::Outcome::DeviceLost) {
                status_ = std::max(status_, Failed(reply));
                CloseOutputs(outputs_);
                Finish(status_);
                return;
            }
            RunBrokerCommands();
        });
    }

    // For each address a read, then a write built from it, then the next address. If the read
    // fails the write is skipped, because there would be nothing to fill the registers that were
    // not given.
    void Set(std::size_t next) {
        if (next == in_.addresses.size()) {
            Finish(status_);
            return;
        }
        const std::uint8_t address = in_.addresses[next];
        // The block write carries all five registers, so what is not given goes back as the module has it.
        ReadModule(address, [this, address, next](const session::AcceptedReading* r) {
            if (r == nullptr) {
                if (!EndedByThePort()) {
                    Set(next + 1);
                }
                return;
            }
            const auto& registers = r->reading.registers;
            const protocol::Presets held = protocol::PresetsOf(registers);
            const protocol::Presets presets{
                in_.current ? protocol::ScaledPreset(protocol::kSetCurrentLimit, *in_.current) : held.setCurrentMa,
                in_.cutoff ? protocol::ScaledPreset(protocol::kCutoffVoltageLimit, *in_.cutoff) : held.cutoff10mV,
                in_.power ? protocol::ScaledPreset(protocol::kPowerLimitLimit, *in_.power) : held.powerLimit10mW};
            const auto baudCode =
                static_cast<std::int16_t>(in_.moduleBaudCode ? *in_.moduleBaudCode : registers[protocol::RegBaudCode]);
            // Written back as just read, so setting presets neither turns the load on nor off.
            const std::int16_t output = r->reading.powerState;
            Exchange(protocol::PresetBlockWrite(address, presets, baudCode, output), false,
                     [this, address, next, presets, baudCode](const BusReply& reply) {
                         if (!reply.Ok()) {
                             if (!EndedBy(reply)) {
                                 Set(next + 1);
                             }
                             return;
                         }
                         char text[160];
                         // Shows the values that were sent and acknowledged; they are not read
                         // back. The baud code may come from the module's own register, so its
                         // range is checked before it indexes the table, and a code outside it
                         // prints as "?".
                         std::snprintf(text, sizeof text,
                                       "module %d: current %.3f A, cut-off %.2f V, power %.2f W, module baud %s",
                                       address, presets.SetCurrentA(), presets.CutoffV(), presets.PowerLimitW(),
                                       baudCode >= 0 && baudCode < protocol::kBaudCodes ? protocol::kBaudTexts[baudCode]
                                                                                        : "?");
                         Say(text);
                         Set(next + 1);
                     });
        });
    }

    // The module's output state is read first: the counters are cleared only with the output off.
    void Clear(std::size_t next) {
        if (next == in_.addresses.size()) {
            Finish(status_);
            return;
        }
        const std::uint8_t address = in_.addresses[next];
        ReadModule(address, [this, address, next](const session::AcceptedReading* r) {
            if (r == nullptr) {
                if (!EndedByThePort()) {
                    Clear(next + 1);
                }
                return;
            }
            // A refusal skips this module only. With module 1 on and module 2 off, 1 is left
            // alone, 2 is cleared, and the refusal still counts in the exit status.
            if (!protocol::ClearAllowed(r->reading.powerState)) {
                err_ << "loadctl: module " << int{address} << ": " << protocol::kClearRefusal << "\n";
                status_ = std::max<int>(status_, kExitRefused);
                Clear(next + 1);
                return;
            }
            Exchange(protocol::DataClearRequest(address), false, [this, address, next](const BusReply& reply) {
                if (!reply.Ok()) {
                    if (EndedBy(reply)) {
                        return;
                    }
                } else {
                    Say("module " + std::to_string(address) + ": counters cleared");
                }
                Clear(next + 1);
            });
        });
    }

    // Sends one frame per address, built when its turn comes. `done` is kept as a bare pointer
    // until the last reply, so it must outlive this call; the string literals passed by Start do.
    void EachAddress(std::function<Frame(std::uint8_t)> build, const char* done, std::size_t next) {
        if (next == in_.addresses.size()) {
            Finish(status_);
            return;
        }
        const std::uint8_t address = in_.addresses[next];
        const Frame request = build(address);
        Exchange(request, false, [this, build = std::move(build), done, next, address](const BusReply& reply) {
            if (!reply.Ok()) {
                if (EndedBy(reply)) {
                    return;
                }
            } else {
                Say("module " + std::to_string(address) + ": " + done);
            }
            EachAddress(build, done, next + 1);
        });
    }

    void SetAddress() {
        // The request names the new address but no old one, which is why the message speaks of the
        // whole line. There is a single exchange, so its outcome is the exit status directly.
        Exchange(protocol::AddressChangeRequest(in_.newAddress), false, [this](const BusReply& reply) {
            if (!reply.Ok()) {
                Finish(Failed(reply));
                return;
            }
            Say("every module on the line now has address " + std::to_string(in_.newAddress));
            Finish(kExitOk);
        });
    }

    // Each silent address costs a timeout and its retries, half a minute for the default 32: on a terminal a line
    // says where the scan is, rewritten in place and gone before each module found and at the end.
    bool ScanProgressShown() const { return !in_.quiet && &err_ == &std::cerr && ::isatty(STDERR_FILENO) == 1; }
    void ClearScanProgress() {
        if (ScanProgressShown()) {
            // Back to the first column, then the terminal's code to erase up to the end of the
            // line.
            err_ << "\r\x1b[K";
            err_.flush();
        }
    }

    // Every address at every rate, rate by rate; `found` counts the modules that answered.
    void Scan(std::size_t baudAt, std::size_t next, int found) {
        // Past the last address the scan moves to the next rate and starts again at the first
        // address. Start has opened the first rate, so the port is reopened here just for the
        // later ones, and the bus is told before it gets another frame.
        if (next == in_.addresses.size()) {
            ++baudAt;
            next = 0;
            if (baudAt < in_.bauds.size()) {
                if (const int status = OpenAt(in_.bauds[baudAt]); status != kExitOk) {
                    ClearScanProgress();
                    Finish(status);
                    return;
                }
                bus_.PortReopened();
            }
        }
        if (baudAt == in_.bauds.size()) {
            ClearScanProgress();
            // Silent addresses are expected in a scan and are neither reported nor counted as
            // failures; only a scan that found nothing at all ends with the module status.
            if (found == 0) {
                err_ << "loadctl: no module answered on " << device_.toStdString() << "\n";
                Finish(kExitModule);
                return;
            }
            Finish(kExitOk);
            return;
        }
        const std::uint8_t address = in_.addresses[next];
        const int baud = in_.bauds[baudAt];
        if (ScanProgressShown()) {
            // The position counts across the rates: with 32 addresses and two rates, the fifth
            // address at the second rate is 1 * 32 + 4 + 1, so 37 of 64. Erasing at the end
            // removes what a longer line left behind.
            err_ << "\rscanning " << baud << " baud, address " << int{address} << " ("
                 << baudAt * in_.addresses.size() + next + 1 << " of " << in_.bauds.size() * in_.addresses.size()
                 << "), " << found << " found\x1b[K";
            err_.flush();
        }
        Exchange(protocol::ReadBlockRequest(address), true,
                 [this, baudAt, next, found, address, baud](const BusReply& reply) {
                     if (reply.Result() == BusReply::Outcome::DeviceLost) {
                         ClearScanProgress();
                         Finish(Failed(reply));
                         return;
                     }
                     int now = found;
                     if (reply.Ok()) {
                         // Cleared before the result is printed, because both streams may lead to
                         // the same terminal and the result would otherwise run into the progress
                         // text.
                         ClearScanProgress();
                         out_ << "address " << int{address} << " at " << baud << " baud\n";
                         out_.flush();
                         ++now;
                     }
                     Scan(baudAt, next + 1, now);
                 });
    }

    int Ports() {
        // by-id names stay the same across replugging, so they are shown beside the device they lead to.
        std::map<QString, QString> byId;
        const QDir ids(QStringLiteral("/dev/serial/by-id"));
        // QDir::System is needed because the links lead to device files, which are not regular
        // files. Where the folder does not exist the list is empty and the ports are shown without
        // by-id names.
        for (const QFileInfo& link : ids.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            // Keyed by the resolved device path; the lookup below resolves the port's location the
            // same way, so the two meet even if either goes through a link.
            byId[QFileInfo(link.symLinkTarget()).canonicalFilePath()] = link.absoluteFilePath();
        }
        int listed = 0;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
            const QString name = port.portName();
            // Leaves out other serial ports, such as the built-in ttyS ones, which Linux may list
            // even with nothing attached.
            if (!name.startsWith(QLatin1String("ttyUSB")) && !name.startsWith(QLatin1String("ttyACM")) &&
                !name.startsWith(QLatin1String("COM"))) {
                continue;
            }
            QString line = port.systemLocation();
            QStringList about;
            for (const QString& part : {port.description(), port.manufacturer(), port.serialNumber()}) {
                if (!part.isEmpty()) {
                    about << part;
                }
            }
            if (!about.isEmpty()) {
                line += QStringLiteral("  ") + about.join(QStringLiteral(", "));
            }
            const auto id = byId.find(QFileInfo(port.systemLocation()).canonicalFilePath());
            if (id != byId.end()) {
                line += QStringLiteral("  ") + id->second;
            }
            out_ << line.toStdString() << "\n";
            ++listed;
        }
        // Finding none is an answer and not a failure: the note goes to err_ and the status stays
        // kExitOk.
        if (listed == 0) {
            Say("no USB serial devices (ttyUSB, ttyACM) found");
        }
        return kExitOk;
    }

    // These four are references, so the caller has to keep the invocation, the parts and both
    // streams alive for as long as the run exists.
    const Invocation& in_;
    const CommandParts& parts_;
    std::ostream& out_;
    std::ostream& err_;
    std::function<void(int)> done_;
    // Declared before bus_, which is built from it: members are constructed in this order and
    // destroyed in the reverse one.
    session::SerialPortLink link_;
    session::Bus bus_;
    QObject context_; // the connections of this run, cut when it goes
    QString device_;
    // The largest status met so far; one module's failure is kept here while the others get their
    // turn.
    int status_ = kExitOk;
    std::int64_t began_ = 0;
    std::vector<ModuleReading> collected_; // read's, printed when all are in
    // The watch's state between its steps.
    Interrupt* interrupt_ = nullptr;
    Outputs outputs_;
    // Active only while the watch waits between rounds, which is how the interrupt handler tells a
    // wait from a round.
    QTimer nextRound_;
    bool several_ = false;
    bool jsonl_ = false;
    bool echo_ = true;
    std::int64_t end_ = 0;
    std::int64_t interval_ = 0;
    std::int64_t roundStart_ = 0;
    long round_ = 0;
    bool stdoutClosed_ = false;
    // Keeps whichever separate run was started alive: the capacity test, a program, a recovery or
    // a report.
    std::unique_ptr<CommandRun> capacity_;
    QueuedControl control_;
    // Null unless the watch publishes. Declared after control_, whose address it was given, so it
    // is destroyed first.
    std::unique_ptr<mqtt::Publisher> publisher_;
    session::LineReadings readings_; // each module's readings, kept once: every output takes them from here
    std::map<std::uint8_t, std::int16_t> outputNow_; // as this round's switches left it
};

} // namespace

// A watch needs them just for a workbook. The ending is tested as in OpenOutputs, and the two have
// to agree, or a watch could reach openWorkbook without the parts having been checked.
bool NeedsAllParts(const Invocation& invocation) {
    return invocation.command == Command::Test || invocation.command == Command::Run ||
           invocation.command == Command::Recover || invocation.command == Command::Report ||
           (invocation.command == Command::Watch && EndsWith(invocation.output, ".xlsx"));
}

std::unique_ptr<CommandRun> StartCommand(const Invocation& invocation, const CommandParts& parts, std::ostream& out,
                                         std::ostream& err, std::function<void(int)> done) {
    if (NeedsAllParts(invocation) && !parts.Complete()) {
        throw std::logic_error("StartCommand: this command needs the capacity test and the workbook");
    }
    auto run = std::make_unique<Run>(invocation, parts, out, err, std::move(done));
    // May call `done` before returning, for instance when the port does not open or the ports are
    // listed, so the callback must not count on the caller already holding the returned run.
    run->Start();
    return run;
}

} // namespace loadpanel::cli
