/*
 * Lets several callers share one line without their exchanges overlapping: Submit queues a job,
 * Schedule posts one pump to the event loop, and Pump runs jobs until the queue is empty.
 */
#include "capacity_bus.h"

#include "port_opening.h"

namespace loadpanel::cli {

CapacityBus::CapacityBus(session::Link& link, ModuleBus& bus, int baud, int intervalMs, QObject* parent)
    : QObject(parent), link_(link), bus_(bus), baud_(baud) {
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(intervalMs);
    connect(&poll_, &QTimer::timeout, this, &CapacityBus::pollDue);
    poll_.start();
}

void CapacityBus::Submit(const protocol::Frame& request, bool read, Done done) {
    queue_.push_back({request, read, std::move(done)});
    Schedule();
}

void CapacityBus::Schedule() {
    if (scheduled_ || busy_) {
        return; // a pump under way takes the job when it gets to it
    }
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void CapacityBus::Pump() {
    busy_ = true;
    while (!queue_.empty()) {
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // The call waits in a nested event loop, so Submit can run meanwhile; busy_ keeps that
        // from starting a second pump.
        const Answer answer = job.read ? bus_.Read(job.request) : bus_.Write(job.request);
        job.done(answer);
    }
    busy_ = false;
}

bool CapacityBus::Reopen() {
    if (!bus_.DeviceLost()) {
        return true;
    }
    // A running pump is still using the port, so the caller has to ask again later.
    if (busy_ || !OpenPort(link_, baud_).isEmpty()) {
        return false;
    }
    bus_.PortReopened();
    return true;
}

} // namespace loadpanel::cli
