// The chart on a 50-hour run: the cost of one more reading, and the redraw after a zoom or a resize.
//   chart_bench [Google Benchmark options]        (QT_QPA_PLATFORM=offscreen unless set)
// Append: a reading kept in the store and its summary (alone, and) taken into the five live lines (four over time, the
// discharge curve) as the chart takes it in, without Qt; and the same with the Qt series of a shown window, refreshed
// after every reading, the worst case (the window refreshes twice a second).
// Redraw: 36,000, 360,000 and 3,600,000 kept readings in a shown chart window; a zoom (or a resize) decimates every
// line afresh and replaces the series; after a zoom the view is painted synchronously, after a resize the window
// paints itself once, as it does for the operator.
#include "chart_window.h"
#include "decimation.h"
#include "time_chart.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace loadpanel;

namespace {

constexpr std::size_t kRun = 360'000; // 50 hours at two readings a second
constexpr std::int64_t kStart = 1'767'604'023'000;

protocol::Measurement Reading(std::size_t i) {
    protocol::Measurement m;
    m.acceptedMs = kStart + static_cast<std::int64_t>(i) * 500;
    const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 28;
    m.voltage10mV = static_cast<std::uint16_t>(1260 - i / 1000 + noise);
    m.currentMa = static_cast<std::uint16_t>(2000 + noise);
    m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 20);
    m.capacityMah = static_cast<std::uint32_t>(i / 2);
    m.energyMwh = static_cast<std::uint32_t>(i * 6);
    m.temperatureC = static_cast<std::uint16_t>(30 + i / 60'000);
    m.outputOn = true;
    return m;
}

void Fill(protocol::MeasurementStore& store, std::size_t count) {
    for (std::size_t i = store.size(); i < count; ++i) {
        store.Append(Reading(i));
    }
}

void BM_AppendToStoreAndLines(benchmark::State& state) {
    auto store = std::make_unique<protocol::MeasurementStore>();
    Fill(*store, kRun);
    const double first = static_cast<double>(kStart);
    const double last = first + 3.0 * 24 * 3600e3;
    chart::ReadingSummary summary(*store);
    std::vector<chart::Decimation> lines;
    for (chart::Quantity q :
         {chart::Quantity::Voltage, chart::Quantity::Current, chart::Quantity::Power, chart::Quantity::Temperature}) {
        lines.emplace_back(chart::DecimationView{chart::Quantity::Time, q, first, last, 850, protocol::kEventGap});
    }
    lines.emplace_back(chart::DecimationView{chart::Quantity::Capacity, chart::Quantity::Voltage, 0, 200, 850,
                                             protocol::kEventGap | protocol::kEventClear});
    for (auto& line : lines) {
        line.Update(summary);
    }
    std::size_t i = store->size();
    for (auto _ : state) {
        store->Append(Reading(i++));
        summary.CatchUp();
        for (auto& line : lines) {
            benchmark::DoNotOptimize(line.Update(summary));
        }
    }
    state.counters["readings"] = static_cast<double>(store->size());
}
BENCHMARK(BM_AppendToStoreAndLines)->Unit(benchmark::kMicrosecond);

void BM_AppendToStoreAndSummary(benchmark::State& state) {
    auto store = std::make_unique<protocol::MeasurementStore>();
    Fill(*store, kRun);
    chart::ReadingSummary summary(*store);
    std::size_t i = store->size();
    for (auto _ : state) {
        store->Append(Reading(i++));
        summary.CatchUp();
    }
    benchmark::DoNotOptimize(summary.blocks(0));
}
BENCHMARK(BM_AppendToStoreAndSummary)->Unit(benchmark::kMicrosecond);

struct Shown {
    protocol::MeasurementStore store;
    std::unique_ptr<chart::ChartWindow> window;
    explicit Shown(std::size_t readings) {
        Fill(store, readings);
        window = std::make_unique<chart::ChartWindow>(store, nullptr, QString(), chart::ChartHost{});
        window->resize(960, 600);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            std::fprintf(stderr, "chart_bench: the window was never shown\n");
            std::exit(1);
        }
        window->Refresh();
        QTest::qWait(50);
        window->Refresh();
    }
    void Paint() { window->timeChart()->view()->viewport()->repaint(); }
};

void BM_AppendWithQtSeries(benchmark::State& state) {
    Shown shown(kRun);
    std::size_t i = shown.store.size();
    for (auto _ : state) {
        shown.store.Append(Reading(i++));
        shown.window->Refresh();
    }
}
BENCHMARK(BM_AppendWithQtSeries)->Unit(benchmark::kMicrosecond);

void BM_RedrawAfterZoom(benchmark::State& state) {
    Shown shown(static_cast<std::size_t>(state.range(0)));
    chart::TimeChart* time = shown.window->timeChart();
    bool in = true;
    for (auto _ : state) {
        if (in) {
            time->view()->ZoomAround(time->chart()->plotArea().center(), 0.5);
        } else {
            shown.window->ResetZoom();
        }
        in = !in;
        shown.Paint();
    }
    state.counters["points"] = static_cast<double>(time->lines()[0]->points().size());
}
BENCHMARK(BM_RedrawAfterZoom)->Unit(benchmark::kMillisecond)->Arg(36'000)->Arg(360'000)->Arg(3'600'000);

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

void BM_RedrawAfterResize(benchmark::State& state) {
    Shown shown(static_cast<std::size_t>(state.range(0)));
    PaintCount chart(shown.window->timeChart()->view()->viewport());
    bool wide = true;
    for (auto _ : state) {
        shown.window->resize(wide ? 900 : 960, 600);
        wide = !wide;
        // What the operator sees: the new size's layout, the rebuild, and the window's one paint. A repaint() of
        // the chart on top of it would be a second paint a real resize does not make.
        const int before = chart.paints;
        QApplication::processEvents();
        if (chart.paints != before + 1) {
            state.SkipWithError("a resize did not paint the chart exactly once");
            break;
        }
    }
}
BENCHMARK(BM_RedrawAfterResize)->Unit(benchmark::kMillisecond)->Arg(36'000)->Arg(360'000)->Arg(3'600'000);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
