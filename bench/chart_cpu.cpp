// CPU while polling the simulated module with the chart open and visible, against a bare QChartView whose four
// series of 1,700 points are replaced twice a second, in the same run and on the same platform.
//   chart_cpu [--seconds N=60]          (run it under xvfb-run with QT_QPA_PLATFORM=xcb, as window_cpu is)
// "Program" is every thread of the process but the simulated module's.
#include "chart_loader.h"
#include "chart_windows.h"
#include "cpu_use.h"
#include "window_on_module.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QEventLoop>
#include <QLineSeries>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QValueAxis>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using loadpanel::sim::SimServer;

namespace {

// Runs the event loop for the span; returns the program's CPU in % of a core.
double Measure(const char* what, int seconds) {
    // Both CPU clocks are read before and after the span, and only the differences count, so
    // start-up and earlier measurements stay out of the figure.
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double module = ModuleThreadCpuSeconds();
    const double wall = RunEventLoopFor(seconds);
    // The module's thread is part of this process, so its share is taken off. With 1.5 s for the
    // process, 0.3 s for the module and 60 s of wall time, the program used 1.2 s, or 2 % of a
    // core.
    const double program = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) - (ModuleThreadCpuSeconds() - module);
    std::printf("chart CPU %-44s over %.1f s: program %.3f s = %.3f %% of a core\n", what, wall, program,
                100.0 * program / wall);
    // Shows each result at once even when the output goes to a pipe, as the next span may take a
    // minute.
    std::fflush(stdout);
    return 100.0 * program / wall;
}

// Four series of 1,700 points on two axes, all replaced every 500 ms with new values.
void BareChartView(int seconds) {
    // The chart takes ownership of the axes and series added to it, and the view takes the chart,
    // so nothing here is deleted by hand.
    QChart* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    x->setRange(0, 1700);
    // Line s swings by 1 around 5 * s, so the four lines stay between -1 and 16, inside this
    // range.
    y->setRange(-2, 30);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    std::vector<QLineSeries*> series;
    for (int s = 0; s < 4; ++s) {
        auto* line = new QLineSeries;
        chart->addSeries(line);
        // A series can be attached only to an axis of the same chart, so both must have been added
        // before this.
        line->attachAxis(x);
        line->attachAxis(y);
        series.push_back(line);
    }
    QChartView view(chart);
    view.resize(960, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "chart_cpu: the bare view was not shown\n");
        std::exit(1);
    }
    int tick = 0;
    auto replace = [&] {
        ++tick;
        for (std::size_t s = 0; s < series.size(); ++s) {
            QList<QPointF> points;
            points.reserve(1700);
            for (int i = 0; i < 1700; ++i) {
                // The tick moves the sine along by one sample, so the points really change at
                // every replacement.
                points.append(QPointF(i, 5.0 * static_cast<double>(s) + std::sin((i + tick) / 40.0)));
            }
            // Replaces the whole list with one signal; appending point by point would signal 1,700
            // times and measure something else.
            series[s]->replace(points);
        }
    };
    // Fills the lines now, as the timer fires for the first time only after 500 ms.
    replace();
    QTimer timer;
    timer.setInterval(500);
    QObject::connect(&timer, &QTimer::timeout, replace);
    timer.start();
    // Lets the first layout and paint pass before the measurement starts.
    QTest::qWait(1000);
    Measure("bare QChartView, 4 x 1,700 points replaced 2/s", seconds);
}

// The chart window alone late in a 50-hour run: 360,000 readings kept, one more every 500 ms.
void LateInALongRun(int seconds) {
    QString error;
    loadpanel::chart::ChartFactory* factory = loadpanel::chart::LoadChartFactory(error);
    if (factory == nullptr) {
        std::fprintf(stderr, "chart_cpu: %s\n", qPrintable(error));
        std::exit(1);
    }
    // Declared before the chart that reads it, so it is destroyed after it.
    loadpanel::protocol::MeasurementStore store;
    std::size_t i = 0;
    auto append = [&] {
        loadpanel::protocol::Measurement m;
        // Half a second apart: 360,000 readings make 180,000 s, which is 50 hours.
        m.acceptedMs = 1'767'604'023'000 + static_cast<std::int64_t>(i) * 500;
        // Repeatable noise without a random generator: the product is cut to 32 bits and its top
        // four are kept, giving 0 to 15. Readings 0, 1 and 2 get 0, 9 and 3.
        const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 28;
        m.voltage10mV = static_cast<std::uint16_t>(1260 - i / 1000 + noise);
        m.currentMa = static_cast<std::uint16_t>(2000 + noise);
        // In 10 mV units at a nominal 2 A, times 20 gives milliwatts: 1260 becomes 25200. The
        // highest voltage here, 1275, gives 25500, which still fits 16 bits.
        m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 20);
        m.capacityMah = static_cast<std::uint32_t>(i / 2);
        m.temperatureC = static_cast<std::uint16_t>(30 + i / 60'000);
        m.outputOn = true;
        store.Append(m);
        ++i;
    };
    // The same lambda fills the store and later serves the timer, so i runs on and the live
    // readings follow the kept ones without a gap in time.
    while (i < 360'000) {
        append();
    }
    std::unique_ptr<QWidget> chart(
        factory->CreateChartWindow(store, nullptr, QString(), {[](QWidget*, const QString&) {}}, nullptr));
    chart->show();
    if (!QTest::qWaitForWindowExposed(chart.get())) {
        std::fprintf(stderr, "chart_cpu: the chart was not shown\n");
        std::exit(1);
    }
    QTimer timer;
    timer.setInterval(500);
    // Only the store is written to; the chart is not told, so the redraws measured are those it
    // makes by itself.
    QObject::connect(&timer, &QTimer::timeout, append);
    timer.start();
    QTest::qWait(2000);
    Measure("chart alone, 360,000 readings, one more 2/s", seconds);
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, so a missing, zero, negative or unreadable N
        // ends in the usage message and exit code 2.
        if (std::string(argv[i]) == "--seconds" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            seconds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: chart_cpu [--seconds N]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    // Declared before the window, so the simulated module outlives it.
    SimServer sim{loadpanel::sim::SimOptions{}};
    const std::unique_ptr<loadpanel::console::frmmain> window = BenchWindowOnModule(sim, true);
    if (!window) {
        return 1;
    }
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    // The order matters: Command1 opens the port, and Command_OK3 then starts the polling over it.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command_OK3")), Qt::LeftButton);
    window->findChild<QAction*>(QStringLiteral("ChartAction"))->trigger();
    QWidget* chart = window->Charts().Live();
    if (chart == nullptr || !QTest::qWaitForWindowExposed(chart)) {
        std::fprintf(stderr, "the chart was not shown\n");
        return 1;
    }
    std::printf("platform %s\n", qgetenv("QT_QPA_PLATFORM").constData());
    QTest::qWait(2000);
    Measure("polling, main window and chart shown", seconds);
    std::printf("  %zu readings kept\n", window->Session().Readings().size());
    // The second click on Command_OK3 ends the polling. Measure counts the whole process, so both
    // windows must be idle and hidden before the bare view gets its turn.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("Command_OK3")), Qt::LeftButton);
    chart->hide();
    window->hide();
    BareChartView(seconds);
    LateInALongRun(seconds);
    sim.Stop();
    return 0;
}
