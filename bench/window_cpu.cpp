// CPU of the window while idle (port open, no acquisition) and while polling the simulated module, over a
// fixed span each: the window's thread alone and the whole process (which also holds the module's thread).
//   window_cpu [--seconds N=60] [--hidden] [--sim-baud B=9600] [--paints]
// --paints also counts the paint events of each widget while polling.
// The platform is whatever QT_QPA_PLATFORM says; offscreen when it is not set.
#include "cpu_use.h"
#include "frmmain.h"
#include "sim_server.h"
#include "window_on_module.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <utility>

using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

namespace {

// Runs the event loop for the span and prints the CPU it took.
void Measure(const char* phase, int seconds) {
    const double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto [user, system] = ThreadUserSystem();
    const double module = ModuleThreadCpuSeconds();
    const double wall = RunEventLoopFor(seconds);
    const double threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    const auto [userEnd, systemEnd] = ThreadUserSystem();
    const double programCpu = processCpu - (ModuleThreadCpuSeconds() - module);
    std::printf("window CPU %-8s over %.1f s: window thread %.3f s = %.3f %% of a core; whole process %.3f s = "
                "%.3f %%\n",
                phase, wall, threadCpu, 100.0 * threadCpu / wall, processCpu, 100.0 * processCpu / wall);
    std::printf("  window thread user %.3f %%, system %.3f %%; all threads but the module's %.3f s = %.3f %%\n",
                100.0 * (userEnd - user) / wall, 100.0 * (systemEnd - system) / wall, programCpu,
                100.0 * programCpu / wall);
    std::fflush(stdout);
}

// Counts paint events per widget, to see what a poll repaints.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                      : watched->objectName()];
        }
        return false;
    }
    void Print() const {
        for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
            std::printf("  paints %-16s %d\n", qPrintable(it.key()), it.value());
        }
    }
    void Clear() { counts_.clear(); }

private:
    QMap<QString, int> counts_;
};

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int seconds = 60;
    SimOptions simOptions; // its baud paces the module's bytes: at 9600 they come one by one, as from a bare UART
    bool hidden = false;   // the window is never shown, so nothing is painted: what the rest costs
    bool countPaints = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--seconds" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            seconds = std::atoi(argv[++i]);
        } else if (name == "--sim-baud" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            simOptions.baud = std::atoi(argv[++i]);
        } else if (name == "--hidden") {
            hidden = true;
        } else if (name == "--paints") {
            countPaints = true;
        } else {
            std::fprintf(stderr, "usage: window_cpu [--seconds N] [--hidden] [--sim-baud B] [--paints]\n");
            return 2;
        }
    }
    QApplication app(argc, argv);
    SimServer sim{simOptions};
    const std::unique_ptr<loadpanel::console::frmmain> owned = BenchWindowOnModule(sim, !hidden);
    if (!owned) {
        return 1;
    }
    loadpanel::console::frmmain& window = *owned;
    if (!hidden && !QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    auto* open = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    auto* acquire = window.findChild<QPushButton*>(QStringLiteral("Command_OK3"));
    QTest::mouseClick(open, Qt::LeftButton);
    if (window.Session().Port().OpenPortNo != 1) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    QTest::qWait(1000); // let the first paints settle
    std::printf("platform %s, window %s, module paced at %d baud\n", qgetenv("QT_QPA_PLATFORM").constData(),
                hidden ? "hidden" : "shown", simOptions.baud);
    Measure("idle", seconds);
    PaintCounter paints;
    if (countPaints) {
        app.installEventFilter(&paints);
    }
    QTest::mouseClick(acquire, Qt::LeftButton);
    Measure("polling", seconds);
    paints.Print();
    QTest::mouseClick(acquire, Qt::LeftButton);
    sim.Stop();
    return 0;
}
