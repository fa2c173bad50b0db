#pragma once
// A capacity test as it runs: fed each accepted reading, it keeps the readings and decides by its rules when
// the test is over. Plain C++ so that the window and the command line share it.

#include "capacity_settings.h"
#include "measurement.h"
#include "stop_reason.h"

#include <cstddef>
#include <vector>

namespace loadpanel::capacity {

class CapacityRun {
public:
    explicit CapacityRun(CapacitySettings settings);

    // Keeps the reading and, while the test runs, judges it by the rules. Returns the reason the test ends
    // here, or kNone. Readings after the end (the last one, taken with the output off) are kept but judged
    // by nothing.
    StopReason Feed(const protocol::Measurement& reading);

    // Ends a running test for a reason from outside the readings (the operator, a lost link).
    void Stop(StopReason reason);

    bool Running() const { return reason_ == StopReason::kNone; }
    StopReason Reason() const { return reason_; }
    // The reading the test ended at: its index in Readings(), or Readings().size() if it ended between two.
    std::size_t StopIndex() const { return stopIndex_; }

    const CapacitySettings& Settings() const { return settings_; }
    const std::vector<protocol::Measurement>& Readings() const { return readings_; }

private:
    StopReason Judge(const protocol::Measurement& reading);

    CapacitySettings settings_;
    std::vector<protocol::Measurement> readings_;
    StopReason reason_ = StopReason::kNone;
    std::size_t stopIndex_ = 0;
    int lowVoltageRun_ = 0;
    int noCurrentRun_ = 0;
};

} // namespace loadpanel::capacity
