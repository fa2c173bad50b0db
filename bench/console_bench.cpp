// Measures the window against the simulated module: the poll interval as the module sees it, when the reply
// check runs after a poll and after a command, and the window thread's CPU while polling.
//   console_bench [polls=100] [reads=30]
#include "frmmain.h"
#include "sim_server.h"
#include "window_on_module.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Report(const char* what, std::vector<double> values, double nominal) {
    if (values.empty()) {
        std::printf("%s: no samples\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    double worst = 0;
    for (double v : values) {
        worst = std::max(worst, std::abs(v - nominal));
    }
    std::printf("%s: n=%zu median %.2f ms, min %.2f, max %.2f, worst deviation from %.0f ms %.2f ms\n", what,
                values.size(), values[values.size() / 2], values.front(), values.back(), nominal, worst);
}

// Check times paired with the request the module saw last before each check.
std::vector<double> CheckDelays(const std::vector<Clock::time_point>& requests,
                                const std::vector<Clock::time_point>& checks) {
    std::vector<double> delays;
    for (const Clock::time_point check : checks) {
        auto after = std::upper_bound(requests.begin(), requests.end(), check);
        if (after != requests.begin()) {
            delays.push_back(Ms(check - *(after - 1)));
        }
    }
    return delays;
}

// A plain event loop: QTest::qWait sleeps between its rounds and would make the timers look late.
void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int polls = argc > 1 ? std::atoi(argv[1]) : 100;
    const int reads = argc > 2 ? std::atoi(argv[2]) : 30;

    SimOptions options;
    if (const char* baud = std::getenv("BENCH_SIM_BAUD")) {
        options.baud = std::atoi(baud); // the module's byte pacing; the host side stays 9600
    }
    SimServer sim{options};
    const std::unique_ptr<loadpanel::console::frmmain> owned =
        BenchWindowOnModule(sim, !qEnvironmentVariableIsSet("BENCH_HIDDEN"));
    if (!owned) {
        return 1;
    }
    loadpanel::console::frmmain& window = *owned;

    auto* open = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    auto* acquire = window.findChild<QPushButton*>(QStringLiteral("Command_OK3"));
    auto* read = window.findChild<QPushButton*>(QStringLiteral("Command3"));
    auto* replyCheck = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    auto* poll = window.findChild<QTimer*>(QStringLiteral("Timer2"));
    std::vector<Clock::time_point> checks;
    std::vector<Clock::time_point> pollsSent; // just after the window's own tick handler has sent
    QEventLoop waiting;
    std::size_t checksWanted = 0;
    QObject::connect(replyCheck, &QTimer::timeout, [&] {
        checks.push_back(Clock::now());
        if (checks.size() == checksWanted) {
            waiting.quit();
        }
    });
    QObject::connect(poll, &QTimer::timeout, [&pollsSent] { pollsSent.push_back(Clock::now()); });

    QTest::mouseClick(open, Qt::LeftButton);
    if (window.Session().Port().OpenPortNo != 1) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    // Polling.
    const std::size_t first = sim.RequestTimes().size();
    const double cpuStart = ThreadCpuSeconds();
    const Clock::time_point wallStart = Clock::now();
    checksWanted = static_cast<std::size_t>(polls);
    QTimer::singleShot((polls + 10) * 600, &waiting, &QEventLoop::quit); // in case the checks stop coming
    QTest::mouseClick(acquire, Qt::LeftButton);
    waiting.exec(); // no busy waiting here: this thread's CPU is the window's own
    const double cpu = ThreadCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    QTest::mouseClick(acquire, Qt::LeftButton);

    const std::vector<Clock::time_point> pollTimes = sim.RequestTimes();
    std::vector<double> intervals;
    for (std::size_t i = first + 1; i < pollTimes.size(); ++i) {
        intervals.push_back(Ms(pollTimes[i] - pollTimes[i - 1]));
    }
    Report("poll interval at the module", intervals, 500);
    std::vector<double> sentIntervals;
    for (std::size_t i = 1; i < pollsSent.size(); ++i) {
        sentIntervals.push_back(Ms(pollsSent[i] - pollsSent[i - 1]));
    }
    Report("poll interval at the window", sentIntervals, 500);
    Report("reply check after a poll, from the module's receipt", CheckDelays(pollTimes, checks), 160);
    Report("reply check after a poll, from the window's send", CheckDelays(pollsSent, checks), 160);
    std::printf("window thread CPU while polling: %.3f s over %.1f s = %.3f %% of a core\n", cpu, wall,
                100.0 * cpu / wall);

    // Commands: the read button, each judged after the pause and the check.
    checks.clear();
    std::vector<Clock::time_point> clicks;
    for (int i = 0; i < reads; ++i) {
        clicks.push_back(Clock::now());
        QTest::mouseClick(read, Qt::LeftButton);
        RunEventsFor(400);
    }
    Report("reply check after a command, from the module's receipt", CheckDelays(sim.RequestTimes(), checks), 260);
    Report("reply check after a command, from the click", CheckDelays(clicks, checks), 260);
    sim.Stop();
    return 0;
}
