#pragma once
// The window's bench on a broker: the stored settings, and the session's publisher while publishing is on.

#include "program.h"
#include "program_engine.h"
#include "session_publisher.h"
#include "stored_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace loadpanel::console {

class BrokerLink : public QObject {
    Q_OBJECT

public:
    explicit BrokerLink(session::ModuleSession& session, QObject* parent = nullptr);
    ~BrokerLink() override;

    const mqtt::StoredBroker& Stored() const { return stored_; }
    // Keeps the settings in the settings file, then publishes with them or stops. "" or what went wrong.
    QString Apply(const mqtt::StoredBroker& stored);
    // At start-up: publishes when the settings file says so. "" or what went wrong.
    QString ApplyStored();

    // The connection as it stands, in the language in use.
    QString StatusText() const { return tr(statusSource_) + statusDetail_; }
    bool Publishing() const { return publisher_ != nullptr; }
    mqtt::SessionPublisher* Publisher() { return publisher_.get(); }

    // Hooks for the capacity test. settings gives the settings (JSON text) of a test that has started and not
    // ended, else "", so that a publisher started during a test tells of it at once.
    void SetCapacityRunning(std::function<bool()> running, std::function<std::string()> settings = {});
    void CapacityStarted(const std::string& settingsJson);
    void CapacityFinished(const std::string& summaryJson);

    // Hooks for a discharge program, which starts and finishes as a capacity test does. step gives the step under
    // way (steps[index]) of a program that runs, so that a publisher started during it is told that one too.
    using RunningStep = std::optional<std::pair<int, capacity::StepKind>>;
    void SetRunningStep(std::function<RunningStep()> step) { runningStep_ = std::move(step); }
    void StepStarted(int index, capacity::StepKind kind);
    void StepEnded(const capacity::StepResult& result);

signals:
    void statusChanged(const QString& text);
    void diagnosticLine(const QString& line);

private:
    QString Start();
    void TellRunningTest();
    // The module address the publisher publishes under, as it decides it; none while the window has none valid.
    void SetStatus(const char* source, const QString& detail = QString());

    session::ModuleSession& session_;
    mqtt::StoredBroker stored_;
    std::unique_ptr<mqtt::SessionPublisher> publisher_;
    std::function<bool()> testRunning_;
    std::function<std::string()> testSettings_;
    std::function<RunningStep()> runningStep_;
    bool tellRunningTest_ = false; // at the first connect after Apply
    // The status's words as a source text, so a change of language can show them again, and what follows them.
    const char* statusSource_;
    QString statusDetail_;
};

} // namespace loadpanel::console
