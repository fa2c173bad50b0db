#pragma once
// CPU time of this process, of the calling thread and of the simulated module's thread, for the CPU benchmarks.

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <chrono>

#include <ctime>
#include <sys/resource.h>
#include <utility>

inline double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The window thread's user and system time, in seconds.
inline std::pair<double, double> ThreadUserSystem() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// CPU seconds of the simulated module's thread ("loadsim"), which lives as long as the span: taken from the
// process's, it leaves what the program alone uses, its helper threads included.
inline double ModuleThreadCpuSeconds() {
    double total = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (comm.open(QIODevice::ReadOnly) && schedstat.open(QIODevice::ReadOnly) &&
            comm.readAll().trimmed() == "loadsim") {
            total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
        }
    }
    return total;
}

// Runs the event loop for the span, as the program would idle or poll; returns the wall time it took.
inline double RunEventLoopFor(int seconds) {
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
