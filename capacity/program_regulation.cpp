#include "program_regulation.h"

#include "preset_limits.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::capacity {

namespace {

double Clamped(double amperes, double voltageV, double powerLimitW) {
    const double watts = std::min(powerLimitW, kModuleMaxPowerW);
    double upper = kModuleMaxCurrentA;
    if (voltageV > 0.0) {
        upper = std::min(upper, watts / voltageV);
    }
    return std::clamp(amperes, protocol::kSetCurrentLimit.lower, std::max(upper, protocol::kSetCurrentLimit.lower));
}

} // namespace

std::optional<double> Regulator::Decide(double wantedA, std::int64_t ms) const {
    if (!last_) {
        return wantedA;
    }
    if (static_cast<double>(ms - lastMs_) < bounds_.minIntervalS * 1000.0) {
        return std::nullopt;
    }
    const double band = std::max(*last_ * bounds_.deadbandPct / 100.0, bounds_.deadbandA);
    // Half a register step of slack, so that a band of exactly 10 mA takes a change of 10 mA.
    if (std::fabs(wantedA - *last_) + 0.0005 < band) {
        return std::nullopt;
    }
    return wantedA;
}

void Regulator::Wrote(double amperes, std::int64_t ms) {
    last_ = amperes;
    lastMs_ = ms;
}

double ConstantPowerA(double powerW, double voltageV, double powerLimitW) {
    // No voltage to go by (nothing on the terminals yet): the smallest current, which the next reading corrects,
    // rather than the most the module can sink.
    const double amperes = voltageV > 0.0 ? powerW / voltageV : 0.0;
    return Clamped(amperes, voltageV, powerLimitW);
}

double ConstantResistanceA(double resistanceOhm, double voltageV, double powerLimitW) {
    return Clamped(voltageV / resistanceOhm, voltageV, powerLimitW);
}

} // namespace loadpanel::capacity
