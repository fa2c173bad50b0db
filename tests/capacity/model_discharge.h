#pragma once
// A whole capacity test against the simulated module's model, without a serial line: readings every 500 ms
// of model time, judged by a CapacityRun until it ends, then one reading with the output off.

#include "capacity_run.h"
#include "module_model.h"

#include <cmath>
#include <memory>

namespace loadpanel::capacity {

struct ModelDischarge {
    std::unique_ptr<protocol::MeasurementStore> store = std::make_unique<protocol::MeasurementStore>();
    std::unique_ptr<CapacityRun> run;
    double deliveredAh = 0; // the current integrated over the readings' time while the output was on
};

inline ModelDischarge RunModelDischarge(CapacitySettings settings, sim::CellParameters cell = {},
                                        std::int64_t startMs = 1'800'000'000'000) {
    sim::ModuleModel model(cell);
    model.Write(protocol::RegSetCurrent, static_cast<std::uint16_t>(std::lround(settings.currentA * 1000)));
    model.Write(protocol::RegSetVoltage, static_cast<std::uint16_t>(std::lround(settings.cutoffV * 100)));
    model.Write(protocol::RegSetPower, static_cast<std::uint16_t>(std::lround(settings.powerLimitW * 100)));
    const auto measure = [&](std::int64_t ms) {
        const auto all = model.Registers();
        std::array<std::uint16_t, 18> block{};
        std::copy(all.begin(), all.begin() + 18, block.begin());
        return protocol::MeasurementOf(block, ms);
    };
    settings.openCircuitV = measure(startMs).VoltageV();
    settings.startMs = startMs;
    model.Write(protocol::RegOutput, 1);
    ModelDischarge result;
    result.run = std::make_unique<CapacityRun>(settings, *result.store);
    std::int64_t ms = startMs;
    constexpr int kStepMs = 500;
    // Ten hours of model time at most.
    for (int i = 0; i < 72'000 && result.run->Running(); ++i) {
        const bool on = model.OutputOn();
        const double currentA = model.Read(protocol::RegCurrent) / 1000.0;
        model.Advance(kStepMs / 1000.0);
        ms += kStepMs;
        if (on) {
            result.deliveredAh += currentA * kStepMs / 3.6e6;
        }
        result.run->Feed(result.store->Append(measure(ms)));
    }
    model.Write(protocol::RegOutput, 0);
    model.Advance(kStepMs / 1000.0);
    result.run->Feed(result.store->Append(measure(ms + kStepMs)));
    return result;
}

} // namespace loadpanel::capacity
