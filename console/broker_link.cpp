/*
 * Publishes one module session on a broker for as long as the stored settings ask for it. Apply
 * and ApplyStored both end in Start, which builds a publisher, wires its signals to the status
 * text and keeps it only if it starts. The test and step hooks pass events on while a publisher
 * exists and drop them otherwise. The callbacks are kept here rather than in the publisher, so
 * that one begun in the middle of a test can tell of that test at its first connection.
 */
#include "broker_link.h"

#include "program_end.h"

#include <utility>

namespace loadpanel::console {

BrokerLink::BrokerLink(session::ModuleSession& session, QObject* parent)
    : QObject(parent), session_(session), statusSource_(QT_TR_NOOP("未连接")) {}

BrokerLink::~BrokerLink() = default;

QString BrokerLink::Apply(const mqtt::StoredBroker& stored) {
    stored_ = stored;
    mqtt::SaveStoredBroker(stored_);
    // The old publisher goes before Start makes another, so two never run side by side; with
    // publishing turned off, this is what stops it.
    publisher_.reset();
    SetStatus(QT_TR_NOOP("未连接"));
    return stored_.enabled ? Start() : QString();
}

QString BrokerLink::ApplyStored() {
    stored_ = mqtt::LoadStoredBroker();
    return stored_.enabled ? Start() : QString();
}

QString BrokerLink::Start() {
    auto publisher = std::make_unique<mqtt::SessionPublisher>(session_, stored_.settings);
    // Each start makes a new publisher, so it is handed the callback that SetCapacityRunning left
    // here.
    publisher->SetCapacityRunning(testRunning_);
    mqtt::Publisher& broker = publisher->Broker();
    const QString where = QString::fromStdString(stored_.settings.host + ":" + std::to_string(stored_.settings.port));
    connect(&broker, &mqtt::Publisher::connectionChanged, this, [this, where](bool up, const QString& why) {
        if (up) {
            SetStatus(QT_TR_NOOP("已连接 "), where);
            // A test already under way is told as if it had started now. Not before the connection: a message
            // queued before the first connect can be dropped by it.
            if (publisher_ && std::exchange(tellRunningTest_, false)) {
                // The exchange has cleared the flag, so a reconnect does not tell of the test a
                // second time.
                TellRunningTest();
            }
        } else {
            SetStatus(QT_TR_NOOP("未连接 "), where + ": " + why);
        }
    });
    connect(&broker, &mqtt::Publisher::benchInUse, this, [this, where](const QString& bench) {
        SetStatus(QT_TR_NOOP("已连接，但工作台名称已被另一客户端使用："), bench + " @ " + where);
    });
    connect(&broker, &mqtt::Publisher::diagnosticLine, this, &BrokerLink::diagnosticLine);
    // Until this succeeds only the local pointer holds the publisher: on a problem the return
    // destroys it and publisher_ is left as it was.
    const QString problem = broker.Start();
    if (!problem.isEmpty()) {
        return problem;
    }
    publisher_ = std::move(publisher);
    SetStatus(QT_TR_NOOP("连接中 "), where);
    tellRunningTest_ = true;
    return QString();
}

// The caller has checked that publisher_ is set. The test is told first, then its running step.
void BrokerLink::TellRunningTest() {
    if (!testSettings_) {
        return;
    }
    const std::string settings = testSettings_();
    if (settings.empty()) {
        return;
    }
    publisher_->CapacityStarted(settings);
    if (runningStep_) {
        if (const RunningStep step = runningStep_()) {
            StepStarted(step->first, step->second);
        }
    }
}

// Keeps the pointer, not a copy, so source must be a string literal or live as long; StatusText
// translates it at each call.
void BrokerLink::SetStatus(const char* source, const QString& detail) {
    statusSource_ = source;
    statusDetail_ = detail;
    emit statusChanged(StatusText());
}

void BrokerLink::SetCapacityRunning(std::function<bool()> running, std::function<std::string()> settings) {
    testRunning_ = std::move(running);
    testSettings_ = std::move(settings);
    if (publisher_) {
        publisher_->SetCapacityRunning(testRunning_);
    }
}

void BrokerLink::CapacityStarted(const std::string& settingsJson) {
    if (publisher_) {
        publisher_->CapacityStarted(settingsJson);
    }
}

void BrokerLink::CapacityFinished(const std::string& summaryJson) {
    if (publisher_) {
        publisher_->CapacityFinished(summaryJson);
    }
}

// index counts from 0 and the broker is told from 1: steps[0] goes out as step 1. Without a
// publisher or an address nothing is sent.
void BrokerLink::StepStarted(int index, capacity::StepKind kind) {
    if (const std::optional<int> address = publisher_ ? publisher_->Address() : std::nullopt) {
        publisher_->Broker().PublishStepStart(*address, index + 1, capacity::StepKindWord(kind));
    }
}

void BrokerLink::StepEnded(const capacity::StepResult& result) {
    if (const std::optional<int> address = publisher_ ? publisher_->Address() : std::nullopt) {
        publisher_->Broker().PublishStepEnd(*address, result.index + 1, capacity::StepKindWord(result.kind),
                                            capacity::EndCauseWord(result.cause), result.DurationS(), result.capacityAh,
                                            result.energyWh);
    }
}

} // namespace loadpanel::console
