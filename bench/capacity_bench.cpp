// The capacity test's costs for a 50-hour run (360,000 readings, one every 500 ms): what the stop rules add to
// each reading, and the summary and report written at the end.
//   capacity_bench [--benchmark_repetitions=5 ...]
#include "capacity_run.h"
#include "new_file.h"
#include "report_files.h"
#include "report_plots.h"
#include "summary.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

using loadpanel::protocol::Measurement;
namespace capacity = loadpanel::capacity;

constexpr std::size_t kReadings = 360'000;
constexpr std::int64_t kStartMs = 1'800'000'000'000;

// 50 mA for 50 hours from a cell that sags from 4.15 V to 3.0 V, with a little noise on the voltage and the
// temperature, so the plots have detail to keep.
const std::vector<Measurement>& LongRun() {
    static const std::vector<Measurement> readings = [] {
        std::vector<Measurement> out(kReadings);
        std::uint32_t noise = 12345;
        for (std::size_t i = 0; i < kReadings; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double f = static_cast<double>(i) / kReadings;
            Measurement& m = out[i];
            m.acceptedMs = kStartMs + static_cast<std::int64_t>(i) * 500;
            m.currentMa = 50;
            m.voltage10mV = static_cast<std::uint16_t>(415 - 100 * f - 15 * std::pow(f, 8) + (noise >> 30));
            m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * m.currentMa / 100);
            m.capacityMah = static_cast<std::uint32_t>(2500 * f);
            m.energyMwh = static_cast<std::uint32_t>(9100 * f);
            m.resistanceMohm = static_cast<std::uint16_t>(80 + 20 * f);
            m.temperatureC = static_cast<std::uint16_t>(26 + ((noise >> 28) & 1));
            m.dischargeSeconds = static_cast<std::uint32_t>(i / 2);
            m.outputOn = true;
        }
        out.back().status = 1;
        out.back().outputOn = false;
        return out;
    }();
    return readings;
}

capacity::CapacitySettings Settings() {
    capacity::CapacitySettings settings;
    settings.label = "bench 50 h";
    settings.ratedCapacityMah = 2500;
    settings.currentA = 0.05;
    settings.cutoffV = 3.0;
    settings.openCircuitV = 4.18;
    settings.startMs = kStartMs;
    // Every rule on, each beyond what the run reaches, so every reading goes through them all; the run ends at the
    // module's UVLO trip on its last reading.
    settings.rules.voltageAtOrBelowV = 2.9;
    settings.rules.capacityAh = 3.0;
    settings.rules.energyWh = 12.0;
    settings.rules.durationS = 60 * 3600;
    return settings;
}

// Every reading through every rule; the time per reading is the figure.
void BM_FeedEachReading(benchmark::State& state) {
    const auto& readings = LongRun();
    for (auto _ : state) {
        loadpanel::protocol::MeasurementStore store;
        capacity::CapacityRun run(Settings(), store);
        for (const Measurement& m : readings) {
            benchmark::DoNotOptimize(run.Feed(store.Append(m)));
        }
        benchmark::DoNotOptimize(run.Count());
    }
    state.counters["per_reading"] = benchmark::Counter(
        static_cast<double>(kReadings), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedEachReading)->Unit(benchmark::kMillisecond);

void BM_SummaryAndJson(benchmark::State& state) {
    for (auto _ : state) {
        const capacity::Summary summary = capacity::Summarize(Settings(), LongRun(), capacity::StopReason::kTripUvlo);
        benchmark::DoNotOptimize(capacity::SummaryJson(summary));
    }
}
BENCHMARK(BM_SummaryAndJson)->Unit(benchmark::kMillisecond);

// One of the report's plots drawn from all the readings into an image of the HTML page's size: thinning the lines
// and painting them, without the PNG encoding.
void BM_ReportPlot(benchmark::State& state) {
    const auto plot = static_cast<loadpanel::report::ReportPlot>(state.range(0));
    const capacity::Summary summary = capacity::Summarize(Settings(), LongRun(), capacity::StopReason::kTripUvlo);
    for (auto _ : state) {
        const QImage image = loadpanel::report::ReportPlotImage(plot, QSize(1800, 1000), summary, LongRun());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ReportPlot)
    ->ArgName("curve0_time1")
    ->Arg(static_cast<int>(loadpanel::report::ReportPlot::kVoltageCapacity))
    ->Arg(static_cast<int>(loadpanel::report::ReportPlot::kTimeSeries))
    ->Unit(benchmark::kMillisecond);

enum Part { kHtml = 1, kPdf = 2, kWhole = 3 };

// What the end of a test writes: the summary and its JSON, and the HTML and PDF reports, as new files.
void BM_Report(benchmark::State& state) {
    const auto part = static_cast<Part>(state.range(0));
    QTemporaryDir dir;
    int round = 0;
    for (auto _ : state) {
        const QString base = dir.filePath(QString::number(++round));
        const capacity::Summary summary = capacity::Summarize(Settings(), LongRun(), capacity::StopReason::kTripUvlo);
        if (part == kWhole && capacity::WriteNewFile((base + QStringLiteral(".json")).toStdString(),
                                                     capacity::SummaryJson(summary)) != "") {
            state.SkipWithError("summary JSON not written");
        }
        if ((part & kHtml) != 0 &&
            !loadpanel::report::WriteHtmlReport(base + QStringLiteral(".html"), summary, LongRun()).isEmpty()) {
            state.SkipWithError("HTML not written");
        }
        if ((part & kPdf) != 0 &&
            !loadpanel::report::WritePdfReport(base + QStringLiteral(".pdf"), summary, LongRun()).isEmpty()) {
            state.SkipWithError("PDF not written");
        }
    }
}
BENCHMARK(BM_Report)->ArgName("html1_pdf2_all3")->Arg(kHtml)->Arg(kPdf)->Arg(kWhole)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LongRun();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
