// Peak memory of the chart's readings: fills a store with N readings, opens the chart window on them (offscreen)
// and draws it once. Run under /usr/bin/time -v with N = 0 and N = 360000; the difference in "Maximum resident
// set size" over N is what each reading costs.
//   chart_memory N
#include "chart_window.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace loadpanel;

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::atol(argv[1]) : 360'000;
    protocol::MeasurementStore store;
    for (long i = 0; i < count; ++i) {
        protocol::Measurement m;
        m.acceptedMs = 1'767'604'023'000 + i * 500;
        m.voltage10mV = static_cast<std::uint16_t>(1260 - i / 1000);
        m.currentMa = 2000;
        m.capacityMah = static_cast<std::uint32_t>(i / 2);
        m.outputOn = true;
        store.Append(m);
    }
    chart::ChartWindow window(store, nullptr, QString(), chart::ChartHost{});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "chart_memory: the window was never shown\n");
        return 1;
    }
    window.Refresh();
    QTest::qWait(100);
    const std::size_t bytes = store.MemoryBytes() + window.summary().MemoryBytes();
    std::printf("chart_memory: %ld readings, the store and its summary hold %zu + %zu bytes (%.1f a reading)\n", count,
                store.MemoryBytes(), window.summary().MemoryBytes(),
                count > 0 ? static_cast<double>(bytes) / static_cast<double>(count) : 0.0);
    return 0;
}
