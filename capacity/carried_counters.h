#pragma once

#include "measurement.h"

#include <cstdint>

namespace loadpanel::capacity {

// The module's capacity and energy counters as one sequence through a test: after a counter reset (a clear,
// or a module that restarted) the count goes on from where it was. Fed the readings in order.
class CarriedCounters {
public:
    void Next(const protocol::Measurement* previous, const protocol::Measurement& current);
    double CapacityMah() const { return static_cast<double>(capacityMah_); }
    double EnergyMwh() const { return static_cast<double>(energyMwh_); }

private:
    std::uint64_t capacityBaseMah_ = 0;
    std::uint64_t energyBaseMwh_ = 0;
    std::uint64_t capacityMah_ = 0;
    std::uint64_t energyMwh_ = 0;
};

} // namespace loadpanel::capacity
