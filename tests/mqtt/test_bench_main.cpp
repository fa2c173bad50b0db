// A bench for the tests that need one in its own process: it publishes a made-up reading every 100 ms to
// the broker the --mqtt options name, until it is killed.
#include "bench_support.h"
#include "broker_options.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace loadpanel::mqtt;
    QCoreApplication app(argc, argv);
    BrokerSettings settings;
    bool requested = false;
    std::string problem;
    for (int i = 1; i + 1 < argc && problem.empty(); i += 2) {
        problem = TakeBrokerOption(argv[i], argv[i + 1], settings, requested);
    }
    if (problem.empty()) {
        problem = CheckBrokerOptions(settings, requested, argc > 1);
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    Publisher publisher(settings, nullptr);
    QObject::connect(&publisher, &Publisher::diagnosticLine,
                     [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (const QString failed = publisher.Start(); !failed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed));
        return 1;
    }
    testing::Feed feed;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        feed.Publish(publisher, 1, testing::SampleMeasurement(QDateTime::currentMSecsSinceEpoch()),
                     testing::kSamplePresets);
    });
    poll.start(100);
    return app.exec();
}
