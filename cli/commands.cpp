#include "commands.h"

#include "capacity_command.h"
#include "clear_rule.h"
#include "csv_journal.h"
#include "data_file.h"
#include "exit_status.h"
#include "interrupt.h"
#include "log_messages.h"
#include "module_bus.h"
#include "port_names.h"
#include "port_opening.h"
#include "preset_limits.h"
#include "publisher.h"
#include "reading_output.h"
#include "reading_pipeline.h"
#include "reading_row.h"
#include "recorder.h"
#include "recover_command.h"
#include "registers.h"
#include "requests.h"
#include "serial_port_link.h"
#include "workbook_log.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <unistd.h>

namespace loadpanel::cli {

namespace {

using protocol::Frame;
using serial::PortMapping;
using serial::PortNames;

std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

bool EndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The device of --port as port 1 of the link: COMn as the window maps it, anything else a device path.
PortNames PortNamesFor(const std::string& port) {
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
        std::function<void(const std::string&)> done;
    };
    bool CapacityRunning(int) const override { return false; }
    void Execute(int address, const mqtt::ControlCommand& command,
                 std::function<void(const std::string&)> done) override {
        items.push_back({address, command, std::move(done)});
    }
    std::vector<Item> items;
};

// One command's run: the line, the bus over it, and where its words go.
class Run {
public:
    Run(const Invocation& in, std::ostream& out, std::ostream& err)
        : in_(in), out_(out), err_(err), link_(PortNamesFor(in.port)), exchange_(link_),
          bus_(link_, exchange_, in.timeoutMs, in.retries) {}

    int Execute() {
        if (in_.command == Command::Ports) {
            return Ports();
        }
        if (in_.command == Command::Recover) {
            return RunRecover(in_, out_, err_);
        }
        if (in_.command == Command::Report) {
            return RunReport(in_, out_, err_);
        }
        device_ = link_.DeviceFor(1);
        if (const int status = OpenAt(in_.bauds.front()); status != kExitOk) {
            return status;
        }
        switch (in_.command) {
        case Command::Scan:
            return Scan();
        case Command::Read:
            return Read();
        case Command::Watch:
            return Watch();
        case Command::Set:
            return Set();
        case Command::On:
            return EachAddress([](std::uint8_t a) { return protocol::OutputSwitchRequest(a, 1); }, "output on");
        case Command::Off:
            return EachAddress([](std::uint8_t a) { return protocol::OutputSwitchRequest(a, 0); }, "output off");
        case Command::Clear:
            return Clear();
        case Command::SetAddress:
            return SetAddress();
        case Command::Test:
            return RunCapacity(in_, link_, bus_, out_, err_, &out_ == &std::cout && ::isatty(STDOUT_FILENO) == 1);
        case Command::Ports:
        case Command::Recover:
        case Command::Report:
            break;
        }
        return kExitUsage;
    }

private:
    int OpenAt(int baud) {
        const QString message = OpenPort(link_, baud);
        if (!message.isEmpty()) {
            err_ << "loadctl: " << message.toStdString() << "\n";
            return kExitPort;
        }
        return kExitOk;
    }

    void Say(const std::string& text) {
        if (!in_.quiet) {
            err_ << text << "\n";
        }
    }

    // The failure's message, and the status it ends the command with.
    int Failed(const Answer& answer) {
        if (answer.failure == Failure::DeviceLost) {
            err_ << "loadctl: the device " << device_.toStdString() << " went away\n";
            return kExitPort;
        }
        err_ << "loadctl: " << answer.message << "\n";
        return kExitModule;
    }

    // Reads the module's block into its pipeline; the reading as kept there, or null when none came.
    const session::AcceptedReading* ReadModule(std::uint8_t address, int& status) {
        const Answer answer = bus_.Read(protocol::ReadBlockRequest(address));
        if (!answer.ok()) {
            status = std::max(status, Failed(answer));
            return nullptr;
        }
        const session::AcceptedReading* taken = readings_.For(address).Take(answer.reply, answer.acceptedMs);
        if (taken == nullptr) {
            throw std::logic_error("an accepted read-block reply that does not decode");
        }
        return taken;
    }

    int Read() {
        const std::int64_t began = NowMs();
        int status = kExitOk;
        std::vector<ModuleReading> readings;
        for (std::uint8_t address : in_.addresses) {
            if (const session::AcceptedReading* taken = ReadModule(address, status)) {
                readings.push_back(ModuleReadingOf(*taken));
            }
            if (status == kExitPort) {
                return status;
            }
        }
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
        out_.flush();
        return status;
    }

    // One module's workbook and data file, as the window's record button keeps them.
    struct Workbook {
        std::unique_ptr<session::Recorder> recorder;
        std::string name; // the workbook's name as last told: a rollover or a name taken changes it
    };

    // Where a watch writes besides the terminal.
    struct Outputs {
        std::unique_ptr<log::CsvJournal> lines; // .csv or .jsonl: each line in one write, synced
        std::string waitingLines;               // lines the disk refused, written first with the next one
        std::map<std::uint8_t, Workbook> workbooks;
        bool lost = false; // something that should be in a file is not: the watch does not end as a success
    };

    // A line for the .csv or .jsonl file. One the disk refuses waits and goes first with the next, so a disk
    // full for a while leaves no gap; the operator is told when writes fail and when they work again.
    void WriteLine(Outputs& outputs, const std::string& line) {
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

    // A workbook whose name is not the one asked for (taken, or a rollover's) is always told, even when quiet:
    // a script looks for its files by the names it gave.
    void TellWorkbookName(Workbook& workbook, bool atBegin) {
        const log::WorkbookLog& log = *workbook.recorder->Log();
        if (log.LogFileName() == workbook.name) {
            return;
        }
        if (atBegin) {
            err_ << "loadctl: the name " << workbook.name << " is taken in " << log.AppFolder() << "; writing "
                 << log.LogPath() << " and " << log::DataFilePath(log.AppFolder(), log.LogFileName()) << " instead\n";
        } else {
            err_ << "loadctl: " << workbook.name << ".xlsx is full; the watch goes on in " << log.LogPath() << "\n";
        }
        workbook.name = log.LogFileName();
    }

    int OpenOutputs(Outputs& outputs) {
        const std::string& path = in_.output;
        if (path.empty()) {
            return kExitOk;
        }
        const bool several = in_.addresses.size() > 1;
        if (EndsWith(path, ".xlsx")) {
            const QFileInfo file(QString::fromStdString(path));
            const std::string folder = file.absolutePath().toStdString();
            const std::string base = file.completeBaseName().toStdString();
            if (!file.absoluteDir().exists()) {
                err_ << "loadctl: cannot write " << path << ": no folder " << folder << "\n";
                return kExitUsage;
            }
            for (std::uint8_t address : in_.addresses) {
                Workbook& workbook = outputs.workbooks[address];
                workbook.recorder = std::make_unique<session::Recorder>(session::SystemClock());
                workbook.recorder->SetFolder(QString::fromStdString(folder));
                QObject::connect(workbook.recorder.get(), &session::Recorder::problem,
                                 [this](const QString& text) { err_ << "loadctl: " << text.toStdString() << "\n"; });
                workbook.name = several ? base + "_a" + std::to_string(address) : base;
                workbook.recorder->BeginLog(workbook.name);
                const log::WorkbookLog* log = workbook.recorder->Log();
                if (log->JournalPath().empty() || workbook.recorder->Data() == nullptr) {
                    err_ << "loadctl: cannot write the journal and the data file of " << log->LogPath() << "\n";
                    return kExitUsage;
                }
                TellWorkbookName(workbook, true);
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
        if (EndsWith(path, ".csv")) {
            WriteLine(outputs, CsvHeader(several) + "\n");
        }
        return kExitOk;
    }

    // False when something the watch read is in no file.
    bool CloseOutputs(Outputs& outputs) {
        if (publisher_) {
            publisher_->Stop();
        }
        for (auto& [address, workbook] : outputs.workbooks) {
            session::Recorder& recorder = *workbook.recorder;
            if (!recorder.LogActive()) {
                continue;
            }
            const std::string data = recorder.Data() != nullptr ? recorder.Data()->path() : std::string();
            const std::optional<log::SaveResult> saved = recorder.SaveLog();
            if (saved && saved->status != log::SaveStatus::Failed) {
                Say("saved " + saved->path);
            }
            if (!data.empty() && std::filesystem::exists(data)) {
                Say("wrote " + data);
            } else if (!data.empty()) {
                err_ << "loadctl: " << data << " is gone: its folder was removed during the watch\n";
                outputs.lost = true;
            }
            outputs.lost = outputs.lost || recorder.SaveFailed();
        }
        if (outputs.lines) {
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

    int Watch() {
        Interrupt& interrupt = Interrupt::Install();
        Outputs outputs;
        if (const int status = OpenOutputs(outputs); status != kExitOk) {
            return status;
        }
        if (in_.publish) {
            publisher_ = std::make_unique<mqtt::Publisher>(in_.broker, &control_);
            // Connection changes and every command from the broker with its answer, even when quiet.
            QObject::connect(publisher_.get(), &mqtt::Publisher::diagnosticLine,
                             [this](const QString& line) { err_ << "loadctl: " << line.toStdString() << "\n"; });
            if (const QString problem = publisher_->Start(); !problem.isEmpty()) {
                err_ << "loadctl: " << problem.toStdString() << "\n";
                publisher_.reset();
                CloseOutputs(outputs);
                return kExitUsage;
            }
            for (std::uint8_t address : in_.addresses) {
                publisher_->SetPolling(address, true);
            }
        }
        const bool several = in_.addresses.size() > 1;
        const bool jsonl = EndsWith(in_.output, ".jsonl");
        const bool echo = !(in_.quiet && !in_.output.empty());
        const std::int64_t began = NowMs();
        const std::int64_t end = in_.durationS ? began + std::llround(*in_.durationS * 1000.0) : 0;
        const auto interval = static_cast<std::int64_t>(std::llround(in_.intervalS * 1000.0));
        if (echo && in_.format == Format::Table) {
            out_ << TableHeader(true) << "\n";
        } else if (echo && in_.format == Format::Csv) {
            out_ << CsvHeader(several) << "\n";
        }
        out_.flush();

        int status = kExitOk;
        bool stdoutClosed = false;
        for (long round = 0; !in_.count || round < *in_.count; ++round) {
            const std::int64_t roundStart = NowMs();
            if ((end != 0 && roundStart >= end) || interrupt.Requested()) {
                break;
            }
            for (std::uint8_t address : in_.addresses) {
                const session::AcceptedReading* kept = ReadModule(address, status);
                if (status == kExitPort) {
                    CloseOutputs(outputs);
                    return status;
                }
                if (kept == nullptr) {
                    continue;
                }
                // The module's pipeline has kept it and given its events: every output below takes them.
                const session::AcceptedReading& taken = *kept;
                const ModuleReading r = ModuleReadingOf(taken);
                if (publisher_) {
                    publisher_->PublishMeasurement(address, taken.measurement, taken.events, taken.previous,
                                                   protocol::PresetsOf(taken.reading.registers),
                                                   taken.reading.registers[protocol::RegBaudCode]);
                }
                if (echo) {
                    switch (in_.format) {
                    case Format::Table:
                        out_ << TableRow(r, true) << "\n";
                        break;
                    case Format::Json:
                        out_ << JsonObject(r, began) << "\n";
                        break;
                    case Format::Csv:
                        out_ << CsvRow(r, began, several) << "\n";
                        break;
                    }
                    out_.flush();
                    if (!out_.good()) {
                        stdoutClosed = true;
                    }
                }
                if (outputs.lines) {
                    WriteLine(outputs, (jsonl ? JsonObject(r, began) : CsvRow(r, began, several)) + "\n");
                }
                if (const auto workbook = outputs.workbooks.find(address); workbook != outputs.workbooks.end()) {
                    workbook->second.recorder->Append(taken.reading, taken.measurement, taken.events);
                    TellWorkbookName(workbook->second, false);
                }
            }
            if (stdoutClosed) {
                // Nobody reads the lines any more (`| head`): the watch ends as at the end of its count.
                Say("loadctl: standard output is closed; the watch ends");
                break;
            }
            if (const int commandStatus = RunBrokerCommands(); commandStatus == kExitPort) {
                CloseOutputs(outputs);
                return commandStatus;
            }
            if (in_.count && round + 1 >= *in_.count) {
                break;
            }
            WaitUntil(roundStart + interval, end, interrupt);
        }
        const bool filesComplete = CloseOutputs(outputs);
        const bool brokerComplete = BrokerGotEverything();
        if (!filesComplete && status == kExitOk) {
            return kExitFiles;
        }
        if (!brokerComplete && status == kExitOk) {
            return kExitBroker;
        }
        return interrupt.Requested() ? interrupt.ExitStatus() : status;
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

    // The broker's commands that came in since the last round; each is answered with the module's word.
    int RunBrokerCommands() {
        std::vector<QueuedControl::Item> items;
        items.swap(control_.items);
        int status = kExitOk;
        std::map<std::uint8_t, std::int16_t> outputNow; // as this round's switches left it
        for (QueuedControl::Item& item : items) {
            const auto address = static_cast<std::uint8_t>(item.address);
            const session::ReadingPipeline* module = readings_.Find(address);
            if (module == nullptr || module->Last() == nullptr) {
                item.done("module " + std::to_string(item.address) + " is not watched here, or has not answered yet");
                continue;
            }
            const protocol::Reading& last = module->Last()->reading;
            const std::int16_t powerState = outputNow.try_emplace(address, last.powerState).first->second;
            const mqtt::ControlCommand& c = item.command;
            if (std::string refusal = mqtt::ModuleStateRefusal(c, powerState != 0); !refusal.empty()) {
                item.done(refusal);
                continue;
            }
            const auto& registers = last.registers;
            Frame request;
            switch (c.kind) {
            case mqtt::ControlCommand::Kind::OutputOn:
            case mqtt::ControlCommand::Kind::OutputOff:
                request =
                    protocol::OutputSwitchRequest(address, c.kind == mqtt::ControlCommand::Kind::OutputOn ? 1 : 0);
                break;
            case mqtt::ControlCommand::Kind::Clear:
                request = protocol::DataClearRequest(address);
                break;
            case mqtt::ControlCommand::Kind::SetPresets:
                request =
                    protocol::PresetBlockWrite(address, c.PresetsOver(protocol::PresetsOf(registers)),
                                               static_cast<std::int16_t>(registers[protocol::RegBaudCode]), powerState);
                break;
            }
            const Answer answer = bus_.Write(request);
            if (answer.ok() &&
                (c.kind == mqtt::ControlCommand::Kind::OutputOn || c.kind == mqtt::ControlCommand::Kind::OutputOff)) {
                // The next command of this round judges the output as it now is.
                outputNow[address] = c.kind == mqtt::ControlCommand::Kind::OutputOn ? 1 : 0;
            }
            item.done(answer.ok() ? std::string() : answer.message);
            if (answer.failure == Failure::DeviceLost) {
                status = Failed(answer);
            }
        }
        return status;
    }

    // Sleeps in the event loop until `until` (or the end of the watch), waking at once on Ctrl-C.
    static void WaitUntil(std::int64_t until, std::int64_t end, Interrupt& interrupt) {
        if (end != 0) {
            until = std::min(until, end);
        }
        const std::int64_t now = NowMs();
        if (until <= now || interrupt.Requested()) {
            return;
        }
        QEventLoop wait;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
        QObject::connect(&interrupt, &Interrupt::requested, &wait, &QEventLoop::quit);
        timer.start(static_cast<int>(until - now));
        wait.exec();
    }

    int Set() {
        int status = kExitOk;
        for (std::uint8_t address : in_.addresses) {
            // The block write carries all five registers, so what is not given goes back as the module has it.
            const session::AcceptedReading* r = ReadModule(address, status);
            if (!r) {
                if (status == kExitPort) {
                    return status;
                }
                continue;
            }
            const auto& registers = r->reading.registers;
            const protocol::Presets held = protocol::PresetsOf(registers);
            const protocol::Presets presets{
                in_.current ? protocol::ScaledPreset(protocol::kSetCurrentLimit, *in_.current) : held.setCurrentMa,
                in_.cutoff ? protocol::ScaledPreset(protocol::kCutoffVoltageLimit, *in_.cutoff) : held.cutoff10mV,
                in_.power ? protocol::ScaledPreset(protocol::kPowerLimitLimit, *in_.power) : held.powerLimit10mW};
            const auto baudCode =
                static_cast<std::int16_t>(in_.moduleBaudCode ? *in_.moduleBaudCode : registers[protocol::RegBaudCode]);
            const std::int16_t output = r->reading.powerState;
            const Answer answer = bus_.Write(protocol::PresetBlockWrite(address, presets, baudCode, output));
            if (!answer.ok()) {
                status = std::max(status, Failed(answer));
                if (status == kExitPort) {
                    return status;
                }
                continue;
            }
            char text[160];
            std::snprintf(text, sizeof text, "module %d: current %.3f A, cut-off %.2f V, power %.2f W, module baud %s",
                          address, presets.SetCurrentA(), presets.CutoffV(), presets.PowerLimitW(),
                          baudCode >= 0 && baudCode < protocol::kBaudCodes ? protocol::kBaudTexts[baudCode] : "?");
            Say(text);
        }
        return status;
    }

    // The module's output state is read first: the counters are cleared only with the output off.
    int Clear() {
        int status = kExitOk;
        for (std::uint8_t address : in_.addresses) {
            const session::AcceptedReading* r = ReadModule(address, status);
            if (r == nullptr) {
                if (status == kExitPort) {
                    return status;
                }
                continue;
            }
            if (!protocol::ClearAllowed(r->reading.powerState)) {
                err_ << "loadctl: module " << int{address} << ": " << protocol::kClearRefusal << "\n";
                status = std::max<int>(status, kExitRefused);
                continue;
            }
            const Answer answer = bus_.Write(protocol::DataClearRequest(address));
            if (!answer.ok()) {
                status = std::max(status, Failed(answer));
                if (status == kExitPort) {
                    return status;
                }
                continue;
            }
            Say("module " + std::to_string(address) + ": counters cleared");
        }
        return status;
    }

    template <typename Build> int EachAddress(Build build, const char* done) {
        int status = kExitOk;
        for (std::uint8_t address : in_.addresses) {
            const Answer answer = bus_.Write(build(address));
            if (!answer.ok()) {
                status = std::max(status, Failed(answer));
                if (status == kExitPort) {
                    return status;
                }
                continue;
            }
            Say("module " + std::to_string(address) + ": " + done);
        }
        return status;
    }

    int SetAddress() {
        const Answer answer = bus_.Write(protocol::AddressChangeRequest(in_.newAddress));
        if (!answer.ok()) {
            return Failed(answer);
        }
        Say("every module on the line now has address " + std::to_string(in_.newAddress));
        return kExitOk;
    }

    int Scan() {
        // Each silent address costs a timeout and its retries, half a minute for the default 32: on a terminal a
        // line says where the scan is, rewritten in place and gone before each module found and at the end.
        const bool showProgress = !in_.quiet && &err_ == &std::cerr && ::isatty(STDERR_FILENO) == 1;
        const std::size_t total = in_.bauds.size() * in_.addresses.size();
        std::size_t probed = 0;
        const auto clearProgress = [&] {
            if (showProgress) {
                err_ << "\r\x1b[K";
                err_.flush();
            }
        };
        int found = 0;
        for (int baud : in_.bauds) {
            if (baud != in_.bauds.front()) {
                if (const int status = OpenAt(baud); status != kExitOk) {
                    clearProgress();
                    return status;
                }
            }
            for (std::uint8_t address : in_.addresses) {
                if (showProgress) {
                    err_ << "\rscanning " << baud << " baud, address " << int{address} << " (" << ++probed << " of "
                         << total << "), " << found << " found\x1b[K";
                    err_.flush();
                }
                const Answer answer = bus_.Read(protocol::ReadBlockRequest(address));
                if (answer.failure == Failure::DeviceLost) {
                    clearProgress();
                    return Failed(answer);
                }
                if (answer.ok()) {
                    clearProgress();
                    out_ << "address " << int{address} << " at " << baud << " baud\n";
                    out_.flush();
                    ++found;
                }
            }
        }
        clearProgress();
        if (found == 0) {
            err_ << "loadctl: no module answered on " << device_.toStdString() << "\n";
            return kExitModule;
        }
        return kExitOk;
    }

    int Ports() {
        // by-id names stay the same across replugging, so they are shown beside the device they lead to.
        std::map<QString, QString> byId;
        const QDir ids(QStringLiteral("/dev/serial/by-id"));
        for (const QFileInfo& link : ids.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            byId[QFileInfo(link.symLinkTarget()).canonicalFilePath()] = link.absoluteFilePath();
        }
        int listed = 0;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
            const QString name = port.portName();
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
        if (listed == 0) {
            Say("no USB serial devices (ttyUSB, ttyACM) found");
        }
        return kExitOk;
    }

    const Invocation& in_;
    std::ostream& out_;
    std::ostream& err_;
    session::SerialPortLink link_;
    session::Exchange exchange_;
    ModuleBus bus_;
    QString device_;
    QueuedControl control_;
    std::unique_ptr<mqtt::Publisher> publisher_;
    session::LineReadings readings_; // each module's readings, kept once: every output takes them from here
};

} // namespace

int RunCommand(const Invocation& invocation, std::ostream& out, std::ostream& err) {
    Run run(invocation, out, err);
    return run.Execute();
}

} // namespace loadpanel::cli
