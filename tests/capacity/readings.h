/*
 * Turns short descriptions of readings into the measurements that a run is fed with. A test chains
 * calls on a Step to change what matters and leaves the rest at a steady 4 V, 1 A load. The list
 * is then converted in order, with each step's gap added to a running clock.
 */
#pragma once
// Synthetic readings for the test-run tests: one step per reading, half a second apart unless told.

#include "measurement.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace loadpanel::capacity {

struct Step {
    double voltageV = 4.0;
    double currentA = 1.0;
    double capacityAh = 0.0;
    double energyWh = 0.0;
    int temperatureC = 25;
    int status = 0;
    bool outputOn = true;
    int resistanceMohm = 0;
    int afterMs = 500; // since the previous step

    Step V(double v) const { return With(&Step::voltageV, v); }
    Step A(double a) const { return With(&Step::currentA, a); }
    Step Ah(double ah) const { return With(&Step::capacityAh, ah); }
    Step Wh(double wh) const { return With(&Step::energyWh, wh); }
    Step C(int c) const { return With(&Step::temperatureC, c); }
    Step Status(int code) const { return With(&Step::status, code); }
    Step Off() const { return With(&Step::outputOn, false); }
    Step Mohm(int mohm) const { return With(&Step::resistanceMohm, mohm); }
    Step After(int ms) const { return With(&Step::afterMs, ms); }

private:
    // Changes a copy, so calls can be chained and a shared Step stays as it was:
    // Step().Ah(1.0).C(76) differs from the default in two fields.
    template <typename T, typename U> Step With(T Step::*field, U value) const {
        Step copy = *this;
        copy.*field = static_cast<T>(value);
        return copy;
    }
};

// A reading at a voltage, under the default load.
inline Step AtV(double v) {
    return Step().V(v);
}

inline protocol::Measurement MeasurementOfStep(const Step& step, std::int64_t acceptedMs) {
    protocol::Measurement m;
    m.acceptedMs = acceptedMs;
    // Rounded, not truncated, because 4.35 * 100 comes out just under 435 in binary. The 16-bit
    // fields wrap, so keep values positive and the power below 65.536 W.
    m.voltage10mV = static_cast<std::uint16_t>(std::lround(step.voltageV * 100));
    m.currentMa = static_cast<std::uint16_t>(std::lround(step.currentA * 1000));
    m.powerMw = static_cast<std::uint16_t>(std::lround(step.voltageV * step.currentA * 1000));
    m.capacityMah = static_cast<std::uint32_t>(std::lround(step.capacityAh * 1000));
    m.energyMwh = static_cast<std::uint32_t>(std::lround(step.energyWh * 1000));
    m.temperatureC = static_cast<std::uint16_t>(step.temperatureC);
    m.status = static_cast<std::uint16_t>(step.status);
    m.outputOn = step.outputOn;
    m.resistanceMohm = static_cast<std::uint16_t>(step.resistanceMohm);
    return m;
}

constexpr std::int64_t kRunStartMs = 1'800'000'000'000;

// The first step comes at kRunStartMs + its afterMs.
inline std::vector<protocol::Measurement> MeasurementsOf(const std::vector<Step>& steps) {
    std::vector<protocol::Measurement> out;
    std::int64_t t = kRunStartMs;
    for (const Step& step : steps) {
        // Added before the conversion: three default steps land 500, 1000 and 1500 ms after the
        // start.
        t += step.afterMs;
        out.push_back(MeasurementOfStep(step, t));
    }
    return out;
}

} // namespace loadpanel::capacity
