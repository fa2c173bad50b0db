/*
 * Measures each limit that is set by how far its reading has moved from the start to the limit,
 * and keeps the furthest. LeadingRule offers the candidates one by one to a local helper that
 * replaces the best so far. Progress puts falling voltages and rising counters on the same 0 to 1
 * scale, so that they can be compared.
 */
#include "rule_outlook.h"

#include "texts.h"

#include "summary_text.h"

#include <algorithm>

namespace loadpanel::capacity {

namespace {

// How far `now` has come from `start` towards `limit`, in 0..1.
double Progress(double start, double now, double limit) {
    if (limit == start) {
        return now == limit ? 1.0 : 0.0;
    }
    // Both differences change sign together, so a falling voltage works like a rising counter:
    // from 4.2 V towards 3.0 V, 3.6 V gives -0.6 / -1.2 = 0.5.
    return std::clamp((now - start) / (limit - start), 0.0, 1.0);
}

} // namespace

RuleOutlook LeadingRule(const CapacitySettings& settings, const protocol::Measurement& first,
                        const protocol::Measurement& latest) {
    const StopRules& rules = settings.rules;
    RuleOutlook best;
    // Lower than Progress can return, so a rule still at 0 is taken; if it stays negative, there
    // was no limit to watch. On a tie the rule considered first stays.
    best.progress = -1.0;
    const auto consider = [&](StopReason reason, std::string text, double progress) {
        if (progress > best.progress) {
            best = {reason, std::move(text), progress};
        }
    };
    // The first reading may already sag under load, so a higher open-circuit voltage is taken as
    // the start.
    const double v0 = std::max(first.VoltageV(), settings.openCircuitV);
    if (settings.cutoffV > 0 && rules.protectionTrip) {
        consider(StopReason::kTripUvlo,
                 i18n::Tr("loadpanel::capacity", "模块截止电压 ") + Fixed(settings.cutoffV, 2, "V"),
                 Progress(v0, latest.VoltageV(), settings.cutoffV));
    }
    if (rules.voltageAtOrBelowV) {
        consider(StopReason::kVoltage, RuleText(StopReason::kVoltage, rules),
                 Progress(v0, latest.VoltageV(), *rules.voltageAtOrBelowV));
    }
    if (rules.capacityAh) {
        consider(StopReason::kCapacity, RuleText(StopReason::kCapacity, rules),
                 Progress(0, latest.CapacityAh(), *rules.capacityAh));
    }
    if (rules.energyWh) {
        consider(StopReason::kEnergy, RuleText(StopReason::kEnergy, rules),
                 Progress(0, latest.EnergyWh(), *rules.energyWh));
    }
    if (rules.durationS) {
        const std::int64_t startMs = settings.startMs != 0 ? settings.startMs : first.acceptedMs;
        consider(StopReason::kDuration, RuleText(StopReason::kDuration, rules),
                 Progress(0, static_cast<double>(latest.acceptedMs - startMs) / 1000.0, *rules.durationS));
    }
    if (rules.temperatureC) {
        consider(StopReason::kTemperature, RuleText(StopReason::kTemperature, rules),
                 Progress(first.TemperatureC(), latest.TemperatureC(), *rules.temperatureC));
    }
    if (best.progress < 0) {
        return {};
    }
    return best;
}

} // namespace loadpanel::capacity
