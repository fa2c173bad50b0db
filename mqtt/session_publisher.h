#pragma once
// The window's module session on a broker: its readings and polling go to a Publisher, and the broker's
// commands, once checked, go to the session as the window's own clicks would, answered when the module's
// reply has been judged.

#include "control.h"
#include "module_session.h"
#include "publisher.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace loadpanel::mqtt {

class SessionPublisher : public QObject, public ControlTarget {
    Q_OBJECT
public:
    SessionPublisher(session::ModuleSession& session, const BrokerSettings& settings, QObject* parent = nullptr);
    ~SessionPublisher() override;

    Publisher& Broker() { return *publisher_; }

    // Whether a capacity test runs (the window's test controller knows); none runs by default.
    void SetCapacityRunning(std::function<bool()> running) { testRunning_ = std::move(running); }
    // A test's settings and summary as the test run writes them (JSON text), for the event topic.
    void CapacityStarted(const std::string& settingsJson);
    void CapacityFinished(const std::string& summaryJson);

    // The module the bench publishes: the session's address when it is one module's; nothing otherwise.
    std::optional<int> Address() const;

    bool CapacityRunning(int address) const override;
    void Execute(int address, const ControlCommand& command, std::function<void(const std::string&)> done) override;

private:
    struct Pending {
        session::Sender sender;
        bool resumePolling;
        std::function<void(const std::string&)> done;
    };

    void Finish(const std::string& error);

    session::ModuleSession& session_;
    std::unique_ptr<Publisher> publisher_;
    std::function<bool()> testRunning_;
    std::optional<std::array<std::uint16_t, 18>> lastRegisters_;
    std::optional<Pending> pending_;
};

} // namespace loadpanel::mqtt
