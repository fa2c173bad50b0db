#pragma once
// The window's bench on a broker: the stored settings, and the session's publisher while publishing is on.

#include "session_publisher.h"
#include "stored_settings.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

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

signals:
    void statusChanged(const QString& text);
    void diagnosticLine(const QString& line);

private:
    QString Start();
    void SetStatus(const char* source, const QString& detail = QString());

    session::ModuleSession& session_;
    mqtt::StoredBroker stored_;
    std::unique_ptr<mqtt::SessionPublisher> publisher_;
    std::function<bool()> testRunning_;
    std::function<std::string()> testSettings_;
    bool tellRunningTest_ = false; // at the first connect after Apply
    // The status's words as a source text, so a change of language can show them again, and what follows them.
    const char* statusSource_;
    QString statusDetail_;
};

} // namespace loadpanel::console
