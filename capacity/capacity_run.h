#pragma once
// A capacity test as it runs: told of each reading the module's store keeps, it judges it and decides by its
// rules when the test is over. Its readings are a stretch of that store: it keeps no copy of its own. Plain C++
// so that the window and the command line share it.

#include "capacity_settings.h"
#include "measurement.h"
#include "measurement_store.h"
#include "stop_reason.h"

#include <cstddef>
#include <vector>

namespace loadpanel::capacity {

class CapacityRun {
public:
    // `store` is where the module's readings are kept; it outlives the run.
    CapacityRun(CapacitySettings settings, const protocol::MeasurementStore& store);

    // The store's newest reading belongs to the test, with `events` since the reading before (as the store gave
    // them): while the test runs it is judged by the rules. Returns the reason the test ends here, or kNone.
    // Readings after the end (the last one, taken with the output off) belong to it but are judged by nothing.
    StopReason Feed(protocol::MeasurementEvents events);

    // Ends a running test for a reason from outside the readings (the operator, a lost link).
    void Stop(StopReason reason);

    bool Running() const { return reason_ == StopReason::kNone; }
    StopReason Reason() const { return reason_; }
    // The reading the test ended at: its index among the test's readings, or Count() if it ended between two.
    std::size_t StopIndex() const { return stopIndex_; }

    const CapacitySettings& Settings() const { return settings_; }
    // The test's readings, from the first one fed to the last; First() and Last() only when Count() > 0.
    std::size_t Count() const { return end_ - begin_; }
    const protocol::Measurement& First() const { return store_[begin_]; }
    const protocol::Measurement& Last() const { return store_[end_ - 1]; }
    // The same as a list, copied from the store: for the summary and the report at the end.
    std::vector<protocol::Measurement> Readings() const;

private:
    StopReason Judge(const protocol::Measurement& reading, protocol::MeasurementEvents events);

    CapacitySettings settings_;
    const protocol::MeasurementStore& store_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    StopReason reason_ = StopReason::kNone;
    std::size_t stopIndex_ = 0;
    int lowVoltageRun_ = 0;
    int noCurrentRun_ = 0;
};

} // namespace loadpanel::capacity
