// A bench for the tests that need one in its own process: it publishes a made-up reading every 100 ms to
// the broker the --mqtt options name, until it is killed.
#include "bench_support.h"
#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace loadpanel::mqtt;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    AddBrokerOptions(parser);
    parser.process(app);
    BrokerSettings settings;
    if (const QString problem = BrokerSettingsFrom(parser, settings); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 2;
    }
    Publisher publisher(settings, nullptr);
    QObject::connect(&publisher, &Publisher::logLine,
                     [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (const QString problem = publisher.Start(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        publisher.PublishReading(1, testing::SampleReading(QDateTime::currentMSecsSinceEpoch()),
                                 testing::kSamplePresets);
    });
    poll.start(100);
    return app.exec();
}
