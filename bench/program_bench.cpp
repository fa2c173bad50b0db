// Discharge programs on the host: what the engine adds to each reading (the write exchange itself excluded),
// for a CC step (no regulation), a CP and a CR step (a set current worked out and judged against its bounds),
// and a pulse series; beside them the capacity test's own rules. Then whole runs on the simulated module's
// model, two readings a second of model time, with their writes per hour and accuracy as counters.
//   program_bench [--benchmark_repetitions=5 ...]
#include "program_bench.h"
#include "capacity_run.h"
#include "program_capacity.h"
#include "program_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using loadpanel::protocol::Measurement;
namespace capacity = loadpanel::capacity;

constexpr std::size_t kReadings = 7200; // an hour
constexpr std::int64_t kStartMs = 1'800'000'000'000;

// A cell sagging from 4.1 V to 3.2 V with a little noise, drawing about 1.3 A.
const std::vector<Measurement>& Readings() {
    static const std::vector<Measurement> readings = [] {
        std::vector<Measurement> out(kReadings);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kReadings; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double f = static_cast<double>(i) / kReadings;
            Measurement& m = out[i];
            m.acceptedMs = kStartMs + static_cast<std::int64_t>(i + 1) * 500;
            m.voltage10mV = static_cast<std::uint16_t>(410 - 90 * f + (noise >> 30));
            m.currentMa = static_cast<std::uint16_t>(5000.0 / (m.voltage10mV / 100.0));
            m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * m.currentMa / 100);
            m.capacityMah = static_cast<std::uint32_t>(1300 * f);
            m.energyMwh = static_cast<std::uint32_t>(5000 * f);
            m.temperatureC = 30;
            m.outputOn = true;
        }
        return out;
    }();
    return readings;
}

capacity::Program OneStep(capacity::StepKind kind) {
    capacity::Program program;
    capacity::ProgramStep step;
    step.kind = kind;
    step.current.amperes = 1.3;
    step.powerW = 5.0;
    step.resistanceOhm = 3.0;
    step.pulse.i1 = capacity::Current{0.2, std::nullopt};
    step.pulse.i2 = capacity::Current{4.2, std::nullopt};
    step.pulse.pulses = 100;
    step.until.voltageBelowV = 2.5; // never, so the step lasts the whole hour
    program.steps = {step};
    return program;
}

// Per reading: one engine fed the hour of readings, each batch of actions acknowledged at once.
void Feed(benchmark::State& state, capacity::StepKind kind) {
    const std::vector<Measurement>& readings = Readings();
    Measurement baseline = readings.front();
    baseline.acceptedMs = kStartMs;
    baseline.outputOn = false;
    std::int64_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        capacity::ProgramEngine engine(OneStep(kind));
        engine.Start(baseline, kStartMs);
        engine.Acknowledged(kStartMs);
        state.ResumeTiming();
        for (const Measurement& m : readings) {
            const capacity::HostActions actions = engine.Feed(m);
            if (!actions.empty()) {
                engine.Acknowledged(m.acceptedMs);
            }
            benchmark::DoNotOptimize(actions.data());
        }
        writes = engine.Writes();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(readings.size()));
    state.counters["ns_per_reading"] =
        benchmark::Counter(static_cast<double>(state.iterations() * static_cast<std::int64_t>(readings.size())),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["writes_per_hour"] = static_cast<double>(writes);
}

void BM_FeedCc(benchmark::State& state) {
    Feed(state, capacity::StepKind::kCc);
}
void BM_FeedCp(benchmark::State& state) {
    Feed(state, capacity::StepKind::kCp);
}
void BM_FeedCr(benchmark::State& state) {
    Feed(state, capacity::StepKind::kCr);
}
void BM_FeedPulse(benchmark::State& state) {
    Feed(state, capacity::StepKind::kPulse);
}

// The capacity test's own rules on the same readings, for comparison.
void BM_CapacityRunRules(benchmark::State& state) {
    const std::vector<Measurement>& readings = Readings();
    for (auto _ : state) {
        state.PauseTiming();
        capacity::CapacitySettings settings;
        settings.startMs = kStartMs;
        // The run judges the store's newest reading, so each is appended first (the store's own cost included).
        loadpanel::protocol::MeasurementStore store;
        capacity::CapacityRun run(settings, store);
        state.ResumeTiming();
        for (const Measurement& m : readings) {
            benchmark::DoNotOptimize(run.Feed(store.Append(m)));
        }
    }
    state.counters["ns_per_reading"] =
        benchmark::Counter(static_cast<double>(state.iterations() * static_cast<std::int64_t>(readings.size())),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

loadpanel::sim::CellParameters Cell(double ohms) {
    loadpanel::sim::CellParameters cell;
    cell.resistanceOhm = ohms;
    cell.relaxationS = 30.0;
    cell.polarizationOhm = 0.030;
    cell.reportedResistanceOhm = 0.150;
    return cell;
}

// A whole CP (arg 0) or CR (arg 1) discharge of the 2.6 Ah model cell to 3.0 V: writes per hour, and how far
// the true power or resistance strayed (the mean, and the worst reading after the second).
void BM_RegulatedDischargeOnModel(benchmark::State& state) {
    const bool cp = state.range(0) == 0;
    capacity::Program program = OneStep(cp ? capacity::StepKind::kCp : capacity::StepKind::kCr);
    program.steps[0].resistanceOhm = 4.0;
    program.steps[0].until.voltageBelowV = 3.0;
    double meanPct = 0, worstPct = 0, perHour = 0, hours = 0;
    for (auto _ : state) {
        capacity::ProgramBench bench(program, Cell(0.085));
        bench.Run();
        double sum = 0;
        std::size_t n = 0;
        worstPct = 0;
        for (const capacity::TrueReading& r : bench.Readings()) {
            if (r.amperesA <= 0) {
                continue;
            }
            const double miss = cp ? r.voltsV * r.amperesA / 5.0 - 1.0 : r.voltsV / r.amperesA / 4.0 - 1.0;
            sum += miss;
            if (n++ >= 2) {
                worstPct = std::max(worstPct, std::fabs(miss) * 100.0);
            }
        }
        meanPct = sum / static_cast<double>(n) * 100.0;
        hours = bench.Engine().Steps()[0].DurationS() / 3600.0;
        perHour = bench.Engine().RegulationWrites() / hours;
    }
    state.counters["mean_miss_pct"] = meanPct;
    state.counters["worst_miss_pct"] = worstPct;
    state.counters["writes_per_hour"] = perHour;
    state.counters["hours"] = hours;
}

// Pulses 0.2 A -> 4.2 A on cells of 30, 85 and 200 mΩ (the register shows 150): median against the model.
void BM_PulsesOnModel(benchmark::State& state) {
    const double ohms = static_cast<double>(state.range(0)) / 1000.0;
    capacity::Program program = OneStep(capacity::StepKind::kPulse);
    program.steps[0].pulse.pulses = 3;
    program.steps[0].until = {};
    double median = 0, truth = 0, spread = 0;
    for (auto _ : state) {
        capacity::ProgramBench bench(program, Cell(ohms));
        bench.Run();
        const capacity::PulseSummary& s = bench.Engine().Steps()[0].pulse.value();
        median = s.medianMohm.value_or(-1);
        spread = s.spreadMohm.value_or(-1);
        truth = bench.Model().StepResistanceOhm(1.0) * 1000.0;
    }
    state.counters["median_mohm"] = median;
    state.counters["model_mohm"] = truth;
    state.counters["spread_mohm"] = spread;
    state.counters["miss_pct"] = (median / truth - 1.0) * 100.0;
}

} // namespace

BENCHMARK(BM_CapacityRunRules)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedCc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedCp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedCr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedPulse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegulatedDischargeOnModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PulsesOnModel)->Arg(30)->Arg(85)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
