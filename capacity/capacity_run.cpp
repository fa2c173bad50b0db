#include "capacity_run.h"

#include <utility>

namespace loadpanel::capacity {

namespace {

using protocol::Measurement;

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

CapacityRun::CapacityRun(CapacitySettings settings) : settings_(std::move(settings)) {}

StopReason CapacityRun::Feed(const Measurement& reading) {
    readings_.push_back(reading);
    if (!Running()) {
        return StopReason::kNone;
    }
    const StopReason reason = Judge(reading);
    if (reason != StopReason::kNone) {
        reason_ = reason;
        stopIndex_ = readings_.size() - 1;
    }
    return reason;
}

void CapacityRun::Stop(StopReason reason) {
    if (Running() && reason != StopReason::kNone) {
        reason_ = reason;
        stopIndex_ = readings_.size();
    }
}

// Rules in order of what says most about the end: the module's own verdict first, then the battery's,
// then the operator's limits.
StopReason CapacityRun::Judge(const Measurement& reading) {
    const StopRules& rules = settings_.rules;
    const Measurement* previous = readings_.size() >= 2 ? &readings_[readings_.size() - 2] : nullptr;
    const StopReason trip = TripReason(protocol::EventsBetween(previous, reading));
    if (rules.protectionTrip && trip != StopReason::kNone) {
        return trip;
    }
    if (rules.outputFoundOff && !reading.outputOn) {
        // A trip the module still shows is why it is off, even when trips are not a rule of their own.
        const StopReason shown = TripReason(protocol::EventsBetween(nullptr, reading));
        return shown != StopReason::kNone ? shown : StopReason::kOutputOff;
    }
    noCurrentRun_ = reading.outputOn && reading.CurrentA() <= rules.collapseBelowA ? noCurrentRun_ + 1 : 0;
    if (rules.currentCollapse && noCurrentRun_ >= rules.collapseReadings) {
        return StopReason::kCurrentCollapse;
    }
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
    const std::int64_t startMs = settings_.startMs != 0 ? settings_.startMs : readings_.front().acceptedMs;
    if (Reached(rules.durationS, static_cast<double>(reading.acceptedMs - startMs) / 1000.0)) {
        return StopReason::kDuration;
    }
    return StopReason::kNone;
}

} // namespace loadpanel::capacity
