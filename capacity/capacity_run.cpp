/*
 * Decides when a capacity test is over. Feed stretches an index range, begin_ to end_, over the
 * shared store up to its newest reading and, while no reason is set, has Judge check that reading.
 * The first reason, from Feed or from Stop, is kept and later ones change nothing. Feed has to
 * follow each reading the store keeps: one that is skipped joins the range at the next call
 * without being judged.
 */
#include "capacity_run.h"

#include <stdexcept>
#include <utility>

namespace loadpanel::capacity {

namespace {

using protocol::Measurement;

// Several trip bits can be set at once; UVLO then wins over OPP, and OPP over OTP.
StopReason TripReason(protocol::MeasurementEvents events) {
    if ((events & protocol::kEventTripUvlo) != 0) {
        return StopReason::kTripUvlo;
    }
    if ((events & protocol::kEventTripOpp) != 0) {
        return StopReason::kTripOpp;
    }
    if ((events & protocol::kEventTripOtp) != 0) {
        return StopReason::kTripOtp;
    }
    return StopReason::kNone;
}

bool Reached(const std::optional<double>& limit, double value) {
    return limit && value >= *limit;
}

} // namespace

CapacityRun::CapacityRun(CapacitySettings settings, const protocol::MeasurementStore& store)
    : settings_(std::move(settings)), store_(store) {}

StopReason CapacityRun::Feed(protocol::MeasurementEvents events) {
    if (store_.empty()) {
        throw std::logic_error("CapacityRun fed with no reading in the store");
    }
    if (Count() == 0) {
        // The test starts at the newest reading: with 12 in the store begin_ becomes 11, and
        // Count() is 1 once end_ is set.
        begin_ = store_.size() - 1;
    }
    end_ = store_.size();
    if (!Running()) {
        return StopReason::kNone;
    }
    const StopReason reason = Judge(Last(), events);
    if (reason != StopReason::kNone) {
        reason_ = reason;
        stopIndex_ = Count() - 1;
    }
    return reason;
}

void CapacityRun::Stop(StopReason reason) {
    if (Running() && reason != StopReason::kNone) {
        reason_ = reason;
        stopIndex_ = Count();
    }
}

std::vector<Measurement> CapacityRun::Readings() const {
    std::vector<Measurement> readings;
    readings.reserve(Count());
    for (std::size_t i = begin_; i < end_; ++i) {
        readings.push_back(store_[i]);
    }
    return readings;
}

// Rules in order of what says most about the end: the module's own verdict first, then the battery's,
// then the operator's limits.
StopReason CapacityRun::Judge(const Measurement& reading, protocol::MeasurementEvents events) {
    const StopRules& rules = settings_.rules;
    const StopReason trip = TripReason(events);
    if (rules.protectionTrip && trip != StopReason::kNone) {
        return trip;
    }
    if (rules.outputFoundOff && !reading.outputOn) {
        // A trip the module still shows is why it is off, even when trips are not a rule of their own.
        const StopReason shown = TripReason(protocol::EventsBetween(nullptr, reading));
        return shown != StopReason::kNone ? shown : StopReason::kOutputOff;
    }
    // Any reading with the output off or the current above the threshold sets the count back to 0,
    // so only an unbroken run ends the test.
    noCurrentRun_ = reading.outputOn && reading.CurrentA() <= rules.collapseBelowA ? noCurrentRun_ + 1 : 0;
    if (rules.currentCollapse && noCurrentRun_ >= rules.collapseReadings) {
        return StopReason::kCurrentCollapse;
    }
    // The 1e-9 absorbs floating-point rounding, so that a reading equal to the limit counts as
    // reaching it. With voltageReadings at 3, low, low, high, low counts 1, 2, 0, 1 and the test
    // goes on.
    const bool low = rules.voltageAtOrBelowV && reading.VoltageV() <= *rules.voltageAtOrBelowV + 1e-9;
    lowVoltageRun_ = low ? lowVoltageRun_ + 1 : 0;
    if (low && lowVoltageRun_ >= rules.voltageReadings) {
        return StopReason::kVoltage;
    }
    if (Reached(rules.temperatureC, reading.TemperatureC())) {
        return StopReason::kTemperature;
    }
    if (Reached(rules.capacityAh, reading.CapacityAh() + 1e-9)) {
        return StopReason::kCapacity;
    }
    if (Reached(rules.energyWh, reading.EnergyWh() + 1e-9)) {
        return StopReason::kEnergy;
    }
    // A start time of 0 means none was set, and the duration then runs from the first reading.
    const std::int64_t startMs = settings_.startMs != 0 ? settings_.startMs : First().acceptedMs;
    if (Reached(rules.durationS, static_cast<double>(reading.acceptedMs - startMs) / 1000.0)) {
        return StopReason::kDuration;
    }
    return StopReason::kNone;
}

} // namespace loadpanel::capacity
