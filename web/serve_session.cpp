/*
 * Polls the modules over one bus and carries out queued commands between rounds. Round starts a
 * chain in which each reply's handler takes the next step: ReadModule goes through the addresses
 * in order, RunCommands then takes a command or, with none left, RoundDone arms the timer for the
 * next round. The chain therefore waits on one request at a time. Accepted readings pass through
 * Accepted, which logs them, keeps what belongs beside them and emits them with their events.
 * Start has to set up modules_ before the chain may run.
 */
#include "serve_session.h"

#include "event_json.h"
#include "exchange_problem.h"
#include "measurement.h"
#include "port_opening.h"
#include "preset_limits.h"
#include "reading_output.h"
#include "registers.h"
#include "requests.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

#include <memory>
#include <ostream>
#include <utility>

namespace loadpanel::web {

namespace {

// Wall-clock milliseconds, on the scale that acceptedMs is compared with.
std::int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds a table with a single entry. "COM3" in either case is looked up as number 3; text outside
// COM1 to COM999, such as "/dev/ttyUSB0" or "COM0", is taken as the device itself.
serial::PortNames NamesFor(const std::string& port) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromStdString(port);
    const QRegularExpressionMatch match = com.match(text);
    serial::PortMapping mapping;
    mapping.ok = true;
    mapping.portNo = 1;
    mapping.device = match.hasMatch() ? serial::PortNames().DeviceFor(match.captured(1).toInt()) : text;
    serial::PortNames names;
    names.Add(mapping);
    return names;
}

} // namespace

// options is moved from first, so link_ must read options_.port; this relies on options_ being
// declared before link_, and link_ before bus_.
ServeSession::ServeSession(ServeOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), link_(NamesFor(options_.port)), bus_(link_) {
    // Only RoundDone arms this timer, so a slow round delays the next one instead of overlapping
    // it.
    nextRound_.setSingleShot(true);
    nextRound_.setTimerType(Qt::PreciseTimer);
    connect(&nextRound_, &QTimer::timeout, this, &ServeSession::Round);
}

ServeSession::~ServeSession() = default;

QString ServeSession::Start(std::ostream& err) {
    // Made absolute once, so a later change of the working directory does not move the logs.
    folder_ = QDir(QString::fromStdString(options_.folder)).absolutePath().toStdString();
    if (!QDir(QString::fromStdString(folder_)).exists()) {
        return QStringLiteral("bad value '%1' for --folder: no such folder")
            .arg(QString::fromStdString(options_.folder));
    }
    if (const QString problem = cli::OpenPort(link_, options_.baud); !problem.isEmpty()) {
        return problem;
    }
    began_ = NowMs();
    // One stamp serves all modules, and the address is added only when there are several, as in
    // "_a2". The quoted characters keep colons, which Windows forbids, out of the file names.
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH'时'mm'分'ss'秒'")).toStdString();
    for (std::uint8_t address : options_.addresses) {
        // Creates the entry. A std::map does not move its entries, so pointers given out by
        // Module() stay good as more are added.
        ServedModule& module = modules_[address];
        module.address = address;
        module.pipeline = &readings_.For(address);
        module.logName =
            "serve_" + stamp + (options_.addresses.size() > 1 ? "_a" + std::to_string(address) : std::string());
        module.test = std::make_unique<ServeCapacity>(link_, bus_, options_.baud, options_.timeoutMs, options_.retries,
                                                      address, folder_, options_.intervalMs);
        module.program = std::make_unique<ServeProgram>(link_, bus_, options_.baud, options_.timeoutMs,
                                                        options_.retries, address, folder_, options_.intervalMs);
        connect(module.program.get(), &ServeProgram::stepChanged, this,
                [this, address](const QByteArray& json) { emit programStep(address, json); });
        connect(module.test.get(), &ServeCapacity::event, this, [this, address](const QByteArray& json) {
            ServedModule& m = modules_[address];
            // The event gets the number of the latest reading, or 0 when there is none yet.
            KeepEvent(m, m.pipeline->Readings().size(), json.toStdString());
        });
        if (options_.openWorkbook) {
            module.workbook = options_.openWorkbook(folder_, module.logName, err);
            // No round has begun yet, so giving up here leaves nothing polling.
            if (!module.workbook->Begun()) {
                return QStringLiteral("cannot begin the log in %1").arg(QString::fromStdString(folder_));
            }
        }
    }
    Round();
    return {};
}

void ServeSession::EndTests(std::function<void()> done) {
    auto running = [this] {
        for (const auto& [address, module] : modules_) {
            if (module.test && module.Busy()) {
                return true;
            }
        }
        return false;
    };
    if (!running()) {
        done();
        return;
    }
    // All handlers share one `done`. With two modules busy, the first to end finds the other still
    // running, and the second makes the call.
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (auto& [address, module] : modules_) {
        if (module.test && module.Busy()) {
            const auto check = [running, shared] {
                if (*shared && !running()) {
                    // Emptied before it is called, so a further changed signal, even one raised
                    // from inside `done`, cannot call it twice.
                    std::exchange(*shared, nullptr)();
                }
            };
            // Connected before the stops below, so that a run ending at once is not missed.
            connect(module.test.get(), &ServeCapacity::changed, &context_, check);
            connect(module.program.get(), &ServeProgram::changed, &context_, check);
            module.test->Stop();
            module.program->Stop();
        }
    }
}

bool ServeSession::Stop(std::ostream& err) {
    // A reply still under way may carry the chain on and arm the timer again; Round then returns
    // at once because of this flag.
    stopped_ = true;
    nextRound_.stop();
    bool complete = true;
    for (auto& [address, module] : modules_) {
        if (module.test && module.test->Running()) {
            err << "loadctl: module " << int{address} << ": the capacity test was cut short\n";
        }
        if (module.program && module.program->Running()) {
            err << "loadctl: module " << int{address} << ": the program was cut short\n";
        }
        if (module.workbook) {
            // Close stands before `&& complete` so that every workbook is closed even after one
            // has failed; the other way round, the short circuit would skip the rest.
            complete = module.workbook->Close([&err](const std::string& text) { err << text << "\n"; }) && complete;
            // A reading that still arrives after this finds no workbook and is not appended.
            module.workbook.reset();
        }
    }
    return complete;
}

const ServedModule* ServeSession::Module(std::uint8_t address) const {
    // find, not [], so that asking for an unknown address adds no empty module.
    const auto found = modules_.find(address);
    return found == modules_.end() ? nullptr : &found->second;
}

// index must be below the number of kept readings; Accepted keeps `beside` in step with them.
schema::Json ServeSession::ReadingAt(const ServedModule& module, std::size_t index) const {
    schema::ReadingContext context;
    context.seq = index + 1;
    context.beganMs = began_;
    const ServedModule::Beside& beside = module.beside[index];
    return schema::ReadingJson(module.address, module.pipeline->Readings()[index], beside.presets, beside.baud,
                               context);
}

schema::Json ServeSession::State(const ServedModule& module) const {
    const std::size_t count = module.pipeline->Readings().size();
    if (count == 0) {
        return nullptr;
    }
    const schema::Json test = module.test->Json();
    // The program's run takes precedence over the capacity test's own state word.
    const std::string word = module.program->Running() ? "running" : test["state"].get<std::string>();
    return schema::StateJson(ReadingAt(module, count - 1), module.answering, word.c_str());
}

// Only queues the command; it is judged when the chain next reaches RunCommands, so `done` is not
// called from in here.
void ServeSession::Command(std::uint8_t address, const mqtt::ControlCommand& command,
                           std::function<void(int, const std::string&)> done) {
    queued_.push_back({address, command, std::move(done)});
}

void ServeSession::Round() {
    if (stopped_) {
        return;
    }
    // Taken before the first read, so that the interval counts from one round's start to the next.
    roundStart_ = NowMs();
    ReadModule(0);
}

void ServeSession::ReadModule(std::size_t next) {
    if (next == options_.addresses.size()) {
        RunCommands();
        return;
    }
    const std::uint8_t address = options_.addresses[next];
    session::BusPolicy policy;
    policy.waitMs = options_.timeoutMs;
    policy.read = true;
    policy.retries = options_.retries;
    session::BusReply* reply = bus_.Submit(protocol::ReadBlockRequest(address), policy);
    // context_ is destroyed before modules_ and bus_, so no handler runs on a session half taken
    // down.
    connect(reply, &session::BusReply::finished, &context_, [this, reply, address, next] {
        ServedModule& module = modules_[address];
        if (reply->Result() == session::BusReply::Outcome::DeviceLost) {
            module.answering = false;
            emit portLost();
            // Neither the next read nor RoundDone follows, so polling ends here.
            return;
        }
        if (!reply->Ok()) {
            // Silent for 2 s while polled: no longer answering, and a gap begins (as the broker's state says).
            const session::AcceptedReading* last = module.pipeline->Last();
            const std::int64_t now = NowMs();
            // With the last reading accepted at 10000, a failure at 11900 is passed over and one
            // at 12000 begins a gap. Clearing `answering` keeps it to one event per silence, and a
            // module that was never heard begins none.
            if (module.answering && last != nullptr && now - last->measurement.acceptedMs >= kSilentMs) {
                module.answering = false;
                KeepEvent(
                    module, module.pipeline->Readings().size(),
                    schema::Compact(schema::GapBeginJson(address, now, last->measurement.acceptedMs, std::nullopt)));
            }
        } else if (const session::AcceptedReading* taken =
                       module.pipeline->Take(address, reinterpret_cast<const std::uint8_t*>(reply->Bytes().constData()),
                                             static_cast<std::size_t>(reply->Bytes().size()), reply->EndedMs())) {
            // Reached only when the pipeline took the reply as a reading; otherwise the module's
            // state stays as it was.
            Accepted(module, *taken);
        }
        ReadModule(next + 1);
    });
}

void ServeSession::Accepted(ServedModule& module, const session::AcceptedReading& taken) {
    // Must be worked out before `answering` is set below. The very first reading has no previous
    // one and so ends no gap.
    const bool silent = !module.answering && taken.previous != nullptr;
    module.answering = true;
    // Must come before ReadingAt, which looks up `beside` at the new reading's index.
    module.beside.push_back(
        {protocol::PresetsOf(taken.reading.registers), taken.reading.registers[protocol::RegBaudCode]});
    if (module.workbook) {
        module.workbook->Append(taken.reading, taken.measurement, taken.events);
    }
    const std::size_t index = module.pipeline->Readings().size() - 1;
    const auto seq = static_cast<qulonglong>(index + 1);
    emit reading(module.address, seq, QByteArray::fromStdString(schema::Compact(ReadingAt(module, index))));
    schema::ReadingContext context;
    context.seq = seq;
    const auto words = protocol::EventWords();
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Bit i belongs to words[i]: events of binary 101 keep words[0] and words[2]. The gap bit
        // is passed over because gaps are told by their own begin and end events.
        if ((taken.events & (1u << i)) == 0 || (1u << i) == protocol::kEventGap) {
            continue;
        }
        KeepEvent(module, seq,
                  schema::Compact(schema::MeasuredEventJson(words[i], module.address, taken.measurement, context)));
    }
    if (silent) {
        KeepEvent(module, seq,
                  schema::Compact(
                      schema::GapEndJson(module.address, taken.measurement, taken.previous->acceptedMs, std::nullopt)));
    }
}

void ServeSession::KeepEvent(ServedModule& module, qulonglong seq, std::string json) {
    // Copied before json is moved into the deque.
    const QByteArray bytes = QByteArray::fromStdString(json);
    module.events.push_back(std::move(json));
    // The 1001st event pushes out the oldest; listeners are still sent each one as it happens.
    if (module.events.size() > kMaxEvents) {
        module.events.pop_front();
    }
    emit event(module.address, seq, bytes);
}

// The page's commands, one after another between rounds, each judged against the module's state as last read,
// as the broker's commands are.
void ServeSession::RunCommands() {
    if (queued_.empty()) {
        RoundDone();
        return;
    }
    Queued item = std::move(queued_.front());
    // Taken off the queue before it is judged, so the calls to RunCommands below go on to the next
    // one.
    queued_.pop_front();
    const ServedModule& module = modules_[item.address];
    const session::AcceptedReading* last = module.pipeline->Last();
    if (last == nullptr || !module.answering) {
        item.done(503, "module " + std::to_string(item.address) + " does not answer");
        // A refusal sends nothing to the module, so the next command can be judged against the
        // same reading.
        RunCommands();
        return;
    }
    const mqtt::ControlCommand& c = item.command;
    if (module.program->Running()) {
        item.done(409, "a discharge program is running");
        RunCommands();
        return;
    }
    if (module.test->Running()) {
        item.done(409, "a capacity test is running");
        RunCommands();
        return;
    }
    if (std::string refusal = mqtt::ModuleStateRefusal(c, last->reading.powerState != 0); !refusal.empty()) {
        item.done(409, refusal);
        RunCommands();
        return;
    }
    const auto& registers = last->reading.registers;
    protocol::Frame request;
    switch (c.kind) {
    case mqtt::ControlCommand::Kind::OutputOn:
    case mqtt::ControlCommand::Kind::OutputOff:
        request = protocol::OutputSwitchRequest(item.address, c.kind == mqtt::ControlCommand::Kind::OutputOn ? 1 : 0);
        break;
    case mqtt::ControlCommand::Kind::Clear:
        request = protocol::DataClearRequest(item.address);
        break;
    case mqtt::ControlCommand::Kind::SetPresets:
        // The write carries a whole block, so it starts from the last reading: the command is laid
        // over the presets read, and the baud code and powerState go back as they were read.
        request = protocol::PresetBlockWrite(item.address, c.PresetsOver(protocol::PresetsOf(registers)),
                                             static_cast<std::int16_t>(registers[protocol::RegBaudCode]),
                                             last->reading.powerState);
        break;
    }
    session::BusPolicy policy;
    // Only the wait is set: options_.retries applies to reads and not to commands.
    policy.waitMs = options_.timeoutMs;
    session::BusReply* reply = bus_.Submit(request, policy);
    connect(reply, &session::BusReply::finished, &context_, [this, reply, done = std::move(item.done)] {
        if (reply->Result() == session::BusReply::Outcome::DeviceLost) {
            done(503, "the port went away");
            emit portLost();
            return;
        }
        done(reply->Ok() ? 0 : 502, reply->Ok() ? std::string() : session::ExchangeProblem::Of(*reply).toStdString());
        // The next read shows what the command did; the next command is judged against it.
        ReadModule(0);
    });
}

void ServeSession::RoundDone() {
    const std::int64_t until = roundStart_ + options_.intervalMs;
    const std::int64_t now = NowMs();
    // With a 500 ms interval, a round of 180 ms waits 320 more; one of 700 ms gives 0 and the next
    // begins from the event loop, with no missed rounds made up.
    nextRound_.start(static_cast<int>(std::max<std::int64_t>(0, until - now)));
}

} // namespace loadpanel::web
