/*
 * Adds up the counts reached before each reset, so that the totals go on across it.
 */
#include "carried_counters.h"

namespace loadpanel::capacity {

void CarriedCounters::Next(const protocol::Measurement* previous, const protocol::Measurement& current) {
    if (previous != nullptr && (protocol::EventsBetween(previous, current) & protocol::kEventClear) != 0) {
        // Each counter is judged by itself: if capacity falls from 1200 to 5, the base grows by
        // 1200 and the total is 1205.
        if (current.capacityMah < previous->capacityMah) {
            capacityBaseMah_ += previous->capacityMah;
        }
        if (current.energyMwh < previous->energyMwh) {
            energyBaseMwh_ += previous->energyMwh;
        }
    }
    capacityMah_ = capacityBaseMah_ + current.capacityMah;
    energyMwh_ = energyBaseMwh_ + current.energyMwh;
}

} // namespace loadpanel::capacity
