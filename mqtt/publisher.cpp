/*
 * Publishes the readings, events, states and capacity test results of a bench's modules, and
 * passes commands from the broker to the ControlTarget. Start checks the settings and builds the
 * BrokerClient, whose callbacks are queued onto this object's thread, so that OnConnection and
 * OnMessage can work on modules_ without a lock. Each module gets a record on first use, with its
 * sequence number, silence timer, test state and last reading. Readings and events go to the
 * client as they come, while states and discovery wait for a connection. A command on a module's
 * set topic is answered on its reply topic, whether carried out or refused.
 */
#include "publisher.h"

#include "mosquitto_api.h"

#include "broker_client.h"
#include "data_file.h"
#include "discovery.h"
#include "event_json.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonValue>
#include <QPointer>
#include <QSysInfo>

#include <cctype>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace loadpanel::mqtt {

namespace {

constexpr int kDrainMs = 2000;

// A configured id is used as it stands. Otherwise the parts are joined, as in
// "loadpanel-lab-pc1-4242-0a3f9c".
std::string ClientIdFor(const BrokerSettings& settings) {
    if (!settings.clientId.empty()) {
        return settings.clientId;
    }
    std::string host;
    // Other characters are dropped, so "my_pc.lan" becomes "mypclan". The cast matters because
    // isalnum is undefined for a negative char.
    for (const char c : QSysInfo::machineHostName().toStdString()) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            host += c;
        }
    }
    // The process id alone repeats across containers and machines of one name, and within a process for a
    // second publisher; a broker drops the older of two connections under one id.
    static std::mt19937 random{std::random_device{}()};
    // The mask leaves 24 bits, at most six hex digits; with the dash and the terminator that takes
    // 8 of the 16 bytes.
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%06x", static_cast<unsigned>(random() & 0xffffffu));
    return "loadpanel-" + settings.bench + "-" + host.substr(0, 32) + "-" + std::to_string(::getpid()) + tail;
}

// A payload as a log may show it: printable ASCII, cut short.
QString Loggable(const std::string& payload) {
    QString text;
    for (const char c : payload.substr(0, 200)) {
        text += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar('?');
    }
    return payload.size() > 200 ? text + "..." : text;
}

} // namespace

// topics_ is built from settings_, not from the moved-from parameter, so settings_ must be
// declared before it in the class. control may be null, which turns control off; otherwise it must
// outlive the commands passed to it.
Publisher::Publisher(BrokerSettings settings, ControlTarget* control, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), topics_(settings_.bench, settings_.prefix), control_(control) {}

Publisher::~Publisher() {
    Stop();
}

QString Publisher::Start() {
    // client_ stays set after Stop, so a stopped publisher cannot be started again. After a failed
    // Start it is empty, and Start may be called once more.
    if (client_) {
        throw std::logic_error("Publisher started twice");
    }
    // Settings, library and password are checked before a client exists; on failure the publishing
    // calls find client_ empty and send nothing.
    if (std::string problem = CheckSettings(settings_); !problem.empty()) {
        return QString::fromStdString(problem);
    }
    if (std::string missing; Mosquitto(missing) == nullptr) {
        return QString::fromStdString(missing);
    }
    ClientOptions options;
    if (std::string problem = LoadPassword(settings_, options.password); !problem.empty()) {
        return QString::fromStdString(problem);
    }
    // MQTT 3.1.1 does not allow a password without a user name.
    if (!options.password.empty() && settings_.username.empty()) {
        return "a password is given but no user name";
    }
    const bool havePassword = !options.password.empty();
    // Decided after the password is loaded, since having one counts towards the mode. Without a
    // ControlTarget the mode is Off whatever the settings say.
    controlMode_ = control_ == nullptr ? ControlMode::Off : ControlModeOf(settings_, havePassword);
    options.host = settings_.host;
    options.port = settings_.port;
    options.keepaliveSeconds = settings_.keepaliveSeconds;
    options.clientId = ClientIdFor(settings_);
    options.username = settings_.username;
    options.tls = settings_.tls;
    options.caFile = settings_.caFile;
    options.certFile = settings_.certFile;
    options.keyFile = settings_.keyFile;
    options.statusTopic = topics_.Status();
    // The status topic first: its retained word, from before this client's own "online", tells whether the
    // bench name is in use elsewhere.
    options.subscriptions = {topics_.Status(), topics_.AllModules("set")};
    options.queueLimit = settings_.queueLimit;

    // The callbacks only queue a call, which then runs from the event loop of this object's
    // thread. The arguments are captured by value, because the client's references need not live
    // that long. Qt discards calls still queued for an object when it is destroyed.
    QPointer<Publisher> self(this);
    ClientEvents events;
    events.connection = [self](bool up, const std::string& why) {
        QMetaObject::invokeMethod(
            self, [self, up, why] { self->OnConnection(up, QString::fromStdString(why)); }, Qt::QueuedConnection);
    };
    events.message = [self](const std::string& topic, const std::string& payload, bool retained) {
        QMetaObject::invokeMethod(
            self, [self, topic, payload, retained] { self->OnMessage(topic, payload, retained); },
            Qt::QueuedConnection);
    };
    client_ = std::make_unique<BrokerClient>(std::move(options), std::move(events));
    if (std::string problem = client_->Start(); !problem.empty()) {
        client_.reset();
        return QString::fromStdString(problem);
    }
    // Not a failure of Start: publishing goes on, and each command gets a refusal as its reply.
    if (controlMode_ == ControlMode::Refused) {
        emit diagnosticLine("mqtt: control refused: the connection has neither TLS nor a password");
    }
    return "";
}

void Publisher::Stop() {
    // The timers stop first, so that no gap is reported because of the shutdown itself.
    for (auto& [address, module] : modules_) {
        if (module.silence) {
            module.silence->stop();
        }
    }
    // client_ is kept after its stop, so Unsent() can still say how much was left waiting.
    if (client_) {
        client_->Stop(kDrainMs);
    }
    connected_ = false;
}

Publisher::Module& Publisher::ModuleAt(int address) {
    Module& module = modules_[address];
    // A missing timer marks a record just made by operator[]. The timer runs once per start and
    // each reading starts it afresh, so it fires only after kGapMs without one.
    if (!module.silence) {
        module.silence = std::make_unique<QTimer>();
        module.silence->setSingleShot(true);
        module.silence->setInterval(static_cast<int>(protocol::kGapMs));
        connect(module.silence.get(), &QTimer::timeout, this, [this, address] { OnSilence(address); });
        // A module first seen while connected is announced here; one seen earlier is announced by
        // OnConnection.
        if (Connected()) {
            Announce(address, module);
        }
    }
    return module;
}

// previous is the reading before m, or null. A gap has ended if the timer had marked the module
// silent, or if the gap event is set and previous belongs to the present stretch of polling. With
// polling since 60000, a previous reading at 61000 counts, while one at 20000 came before a pause
// and does not.
void Publisher::PublishMeasurement(int address, const protocol::Measurement& m, protocol::MeasurementEvents events,
                                   const protocol::Measurement* previous, const protocol::Presets& presets,
                                   std::uint16_t baudRegister) {
    if (!client_) {
        return;
    }
    Module& module = ModuleAt(address);
    // A pause in polling is not a gap; a module that went silent while polled is.
    const bool gapEnded = module.silent || ((events & protocol::kEventGap) != 0 && module.polling &&
                                            previous != nullptr && previous->acceptedMs >= module.pollingSinceMs);
    // Taken out so that the loop below does not send a plain event for it; the end of a gap has
    // its own event, with the time the gap began.
    events &= static_cast<protocol::MeasurementEvents>(~protocol::kEventGap);

    // Counted up even when the client then refuses the reading, so a subscriber can see the loss
    // as a jump in seq. An earlier loss is reported before this reading is handed over.
    ++module.seq;
    PublishDropped(address, module);
    schema::ReadingContext context;
    context.bench = settings_.bench;
    context.seq = module.seq;
    schema::Json reading = schema::ReadingJson(address, m, presets, baudRegister, context);
    // module.dropped is the count the next "dropped" event reports and then resets; droppedTotal_
    // is not reset with it.
    if (!client_->Publish(topics_.Module(address, "reading"), schema::Compact(reading), false, true)) {
        ++module.dropped;
        ++droppedTotal_;
    }
    const auto words = protocol::EventWords();
    // Bit i stands for words[i]: an events value of 5 publishes words[0] and words[2].
    for (std::size_t i = 0; i < words.size(); ++i) {
        if ((events & (1u << i)) != 0) {
            PublishEvent(address, schema::MeasuredEventJson(words[i], address, m, context));
        }
    }
    if (gapEnded && previous != nullptr) {
        PublishEvent(address, schema::GapEndJson(address, m, previous->acceptedMs, settings_.bench));
    }
    // These are set before PublishState, which builds the state from them. reading can be moved
    // only now, as its text has already gone to the client.
    module.silent = false;
    module.lastMs = m.acceptedMs;
    module.lastReading = std::move(reading);
    PublishState(address, module);
    if (module.polling) {
        module.silence->start();
    }
}

void Publisher::SetPolling(int address, bool polling) {
    Module& module = ModuleAt(address);
    // Calling this again with true neither moves pollingSinceMs nor restarts the timer, so
    // repeated calls cannot hide a silent module.
    if (polling && !module.polling) {
        module.pollingSinceMs = QDateTime::currentMSecsSinceEpoch();
        module.silence->start();
    } else if (!polling) {
        // silent is left as it is, so a gap already begun is still ended by the next reading, even
        // after a pause.
        module.silence->stop();
    }
    module.polling = polling;
}

void Publisher::OnSilence(int address) {
    Module& module = ModuleAt(address);
    // silent stays set until the next reading, so one silence gives one gap event.
    if (!module.polling || module.silent) {
        return;
    }
    module.silent = true;
    // A module that has never answered has no last reading, so its gap is counted from the start
    // of polling.
    const std::int64_t since = module.lastMs.value_or(module.pollingSinceMs);
    PublishEvent(address, schema::GapBeginJson(address, QDateTime::currentMSecsSinceEpoch(), since, settings_.bench));
    PublishState(address, module);
}

void Publisher::PublishCapacityStart(int address, const std::string& settingsJson) {
    PublishCapacityEvent(address, kCapacityRunning, "test_start", "settings", settingsJson);
}

void Publisher::PublishCapacityStop(int address, const std::string& summaryJson) {
    // Cleared before the call below publishes the state, so that the retained state no longer
    // carries the last step.
    ModuleAt(address).step = 0;
    PublishCapacityEvent(address, kCapacityFinished, "test_stop", "summary", summaryJson);
    // The result against its cell, kept by the broker, so a lab's dashboard sees every cell's latest one.
    const schema::Json summary = schema::Json::parse(summaryJson);
    // The label is looked for at the top of the summary, then inside its settings, and the first
    // non-empty string wins. Without one, no result is published for a cell.
    std::string label;
    for (const char* at : {"/label", "/settings/label"}) {
        const schema::Json::json_pointer pointer(at);
        if (label.empty() && summary.contains(pointer) && summary[pointer].is_string()) {
            label = summary[pointer].get<std::string>();
        }
    }
    if (client_ && !label.empty()) {
        client_->Publish(topics_.Cell(label), schema::Compact(summary), true, false);
    }
}

void Publisher::PublishStepStart(int address, int step, const std::string& kind) {
    Module& module = ModuleAt(address);
    // Stored before PublishState, so the state sent with the event already shows the new step.
    module.step = step;
    module.stepKind = kind;
    PublishEvent(address,
                 schema::StepStartJson(address, QDateTime::currentMSecsSinceEpoch(), settings_.bench, step, kind));
    PublishState(address, module);
}

void Publisher::PublishStepEnd(int address, int step, const std::string& kind, const std::string& cause,
                               double durationS, double capacityAh, double energyWh) {
    // The module's step is left alone here, so its state names the finished step until the next
    // one starts or the test stops.
    PublishEvent(address, schema::StepEndJson(address, QDateTime::currentMSecsSinceEpoch(), settings_.bench, step, kind,
                                              cause, durationS, capacityAh, energyWh));
}

void Publisher::PublishCapacityEvent(int address, const char* state, const char* word, const char* key,
                                     const std::string& json) {
    Module& module = ModuleAt(address);
    // Also read by CapacityRunningHere, so from test_start to test_stop commands for this module
    // are refused, even if the broker was away when the test began.
    module.test = state;
    schema::Json event = schema::EventJson(word, address, QDateTime::currentMSecsSinceEpoch(), settings_.bench);
    // Made by this program's own writers; anything else is a programming error.
    event[key] = schema::Json::parse(json);
    PublishEvent(address, event);
    PublishState(address, module);
}

void Publisher::PublishEvent(int address, const schema::Json& event) {
    if (client_) {
        // Not retained: a subscriber that comes later would otherwise take an old event for a new
        // one.
        client_->Publish(topics_.Module(address, "event"), schema::Compact(event), false, false);
    }
}

void Publisher::PublishState(int address, Module& module) {
    // Only the latest state matters: while the broker is away it is kept here, not queued, and sent on connect.
    if (!Connected() || module.lastReading.is_null()) {
        // Before the first reading there is nothing to build a state from, so a module that has
        // never answered gets none.
        return;
    }
    // Retained, so a new subscriber has the module's state at once. The second argument of
    // StateJson says whether the module answers.
    client_->Publish(topics_.Module(address, "state"),
                     schema::Compact(schema::StateJson(module.lastReading, !module.silent, module.test, module.step,
                                                       module.stepKind)),
                     true, false);
}

void Publisher::PublishDropped(int address, Module& module) {
    // Held back while the queue is full, where the report could be lost like the readings. With a
    // limit of 100 and 7 readings refused, the event goes out once at most 99 are waiting, with
    // count 7.
    if (module.dropped == 0 || !client_ || client_->Waiting() >= settings_.queueLimit) {
        return;
    }
    schema::Json event = schema::EventJson("dropped", address, QDateTime::currentMSecsSinceEpoch(), settings_.bench);
    event["count"] = module.dropped;
    event["queue_limit"] = settings_.queueLimit;
    PublishEvent(address, event);
    module.dropped = 0;
}

void Publisher::Announce(int address, Module& module) {
    // announced limits this to once per connection, as OnConnection clears it. Callers come here
    // with the connection up, hence no check of client_. With control refused, the switch and
    // button are not announced.
    if (settings_.discovery && !module.announced) {
        for (const DiscoveryMessage& message :
             DiscoveryMessages(settings_, topics_, address, controlMode_ == ControlMode::On)) {
            client_->Publish(message.topic, message.payload, true, false);
        }
    }
    module.announced = true;
}

std::size_t Publisher::Unsent() const {
    return client_ ? client_->Waiting() : 0;
}

void Publisher::OnConnection(bool up, const QString& why) {
    const QString where = QString::fromStdString(settings_.host + ":" + std::to_string(settings_.port));
    // The flag and the count are updated before the loop, because PublishState sends nothing while
    // unconnected. connects_ also tells OnStatus whether this is the first connection.
    connected_ = up;
    connects_ += up ? 1 : 0;
    emit diagnosticLine(up ? "mqtt: connected to " + where : "mqtt: " + where + ": " + why);
    for (auto& [address, module] : modules_) {
        // Cleared on a loss as well as on a connect, so each new connection sends discovery again,
        // followed by the state held back meanwhile.
        module.announced = false;
        if (up) {
            Announce(address, module);
            PublishState(address, module);
        }
    }
    emit connectionChanged(up, why);
}

void Publisher::OnStatus(const std::string& payload, bool retained) {
    // Only the retained word the broker holds on subscribing speaks of another client: this one's own "online"
    // comes after it, live. On a reconnect the held word may still be this client's own, so only the first
    // connection is judged.
    if (retained && payload == "online" && connects_ <= 1) {
        const QString text = QString::fromStdString("mqtt: warning: bench " + settings_.bench +
                                                    " is already online at the broker from another client; "
                                                    "both publish to the same topics");
        emit diagnosticLine(text);
        emit benchInUse(QString::fromStdString(settings_.bench));
    }
}

void Publisher::OnMessage(const std::string& topic, const std::string& payload, bool retained) {
    if (topic == topics_.Status()) {
        OnStatus(payload, retained);
        return;
    }
    const std::optional<int> address = topics_.AddressOf(topic, "set");
    // Without an address there is no reply topic either, so the message is dropped without an
    // answer.
    if (!address) {
        return;
    }
    // Parsed before the mode is looked at, so that even a refusal for the mode can echo the id and
    // the word.
    const ParsedCommand parsed = ParseCommand(payload);
    const std::string stale = StaleCommandRefusal(retained, parsed.sentAtMs, QDateTime::currentMSecsSinceEpoch(),
                                                  std::int64_t{settings_.commandMaxAgeSeconds} * 1000);
    const std::string word = parsed.word;
    // The order decides which reason the sender sees: control mode, retained message, parse error,
    // age, running test. A retained message is therefore called retained even when it does not
    // parse.
    if (controlMode_ == ControlMode::Off) {
        Answer(*address, parsed.id, word, tr("本工作台未开启远程控制").toStdString(), payload);
    } else if (controlMode_ == ControlMode::Refused) {
        Answer(*address, parsed.id, word, tr("远程控制需要 TLS 或密码连接").toStdString(), payload);
    } else if (retained) {
        Answer(*address, parsed.id, word, stale, payload);
    } else if (!parsed.command) {
        Answer(*address, parsed.id, word, parsed.refusal, payload);
    } else if (!stale.empty()) {
        Answer(*address, parsed.id, word, stale, payload);
    } else if (control_->CapacityRunning(*address) || CapacityRunningHere(*address)) {
        Answer(*address, parsed.id, word, tr("容量测试进行中，不接受命令").toStdString(), payload);
    } else {
        QPointer<Publisher> self(this);
        // control_ is not null here, since a null one sets the mode to Off in Start. The answer
        // may come after this publisher is gone, so the callback owns copies of what it needs and
        // checks self first.
        control_->Execute(*address, *parsed.command,
                          [self, address = *address, id = parsed.id, word, payload](const std::string& error) {
                              if (self) {
                                  self->Answer(address, id, word, error, payload);
                              }
                          });
    }
}

bool Publisher::CapacityRunningHere(int address) const {
    // find, not operator[], so that asking about an unknown address makes no record.
    const auto it = modules_.find(address);
    return it != modules_.end() && it->second.test == kCapacityRunning;
}

void Publisher::Answer(int address, const std::string& id, const std::string& word, const std::string& error,
                       const std::string& payload) {
    // An empty error means done. "id" and "error" are added only when there is something to say,
    // so a plain success without an id holds just command, ok and time.
    QJsonObject reply{
        {"command", QString::fromStdString(word)},
        {"ok", error.empty()},
        {"time", QString::fromStdString(log::FormatDataTime(QDateTime::currentMSecsSinceEpoch()))},
    };
    if (!id.empty()) {
        reply.insert("id", QString::fromStdString(id));
    }
    if (!error.empty()) {
        reply.insert("error", QString::fromStdString(error));
    }
    if (client_) {
        client_->Publish(topics_.Module(address, "reply"), Compact(reply), false, false);
    }
    // Logged even when no client takes the reply. The payload and the result go into one arg call,
    // which fills %2 and %3 together, so a "%3" inside the payload is not replaced.
    emit diagnosticLine(QString("mqtt: command for module %1: %2 -> %3")
                            .arg(address)
                            .arg(Loggable(payload), error.empty() ? QString("done") : QString::fromStdString(error)));
}

} // namespace loadpanel::mqtt
