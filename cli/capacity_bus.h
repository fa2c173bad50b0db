#pragma once

#include "module_bus.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace loadpanel::cli {

// The one line that the tests of several modules share: exchanges run one at a time in the order asked, never
// one inside another (ModuleBus waits in a nested event loop, where timers and queued calls still run), and a
// poll tick every interval for the modules whose tests are running.
class CapacityBus : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const Answer&)>;

    CapacityBus(session::Link& link, ModuleBus& bus, int baud, int intervalMs, QObject* parent = nullptr);

    // Queues a read (tried again as --retries says) or a write; `done` gets its answer from the event loop.
    void Submit(const protocol::Frame& request, bool read, Done done);
    // Opens the port again after the device went away; true when it is open. Never while an exchange runs.
    bool Reopen();
    bool Lost() const { return bus_.DeviceLost(); }

signals:
    void pollDue();

private:
    struct Job {
        protocol::Frame request;
        bool read;
        Done done;
    };
    void Schedule();
    void Pump();

    session::Link& link_;
    ModuleBus& bus_;
    int baud_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool scheduled_ = false;
    QTimer poll_;
};

} // namespace loadpanel::cli
