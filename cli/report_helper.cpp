#include "report_helper.h"

#include <QCoreApplication>

#include <utility>

#include <unistd.h>

namespace loadpanel::cli {

namespace {

// Long enough for a 50-hour run's report, which takes well under a second.
constexpr int kHelperTimeoutMs = 60000;

} // namespace

QString ReportHelperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/loadctl-report");
}

ReportHelperRun::ReportHelperRun(const QString& helper, const capacity::CapacityFiles& files,
                                 capacity::StopReason reason, const std::string& lang,
                                 std::function<void(const QString&)> done, QObject* parent)
    : QObject(parent), helper_(helper), done_(std::move(done)) {
    // Its own session: the terminal's Ctrl-C goes to loadctl alone, which then lets the report finish and
    // writes the rest of its files.
    process_.setChildProcessModifier([] { ::setsid(); });
    // Its reason for a failure comes on standard output; standard error carries Qt's own lines (a missing
    // XDG_RUNTIME_DIR ...), which say nothing about the report.
    process_.setStandardErrorFile(QProcess::nullDevice());
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            Done(QStringLiteral("%1 did not start: %2").arg(helper_, process_.errorString()));
        }
    });
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (!done_) {
            return;
        }
        const QString said = QString::fromUtf8(process_.readAllStandardOutput()).trimmed();
        if (status != QProcess::NormalExit) {
            Done(QStringLiteral("%1 crashed").arg(helper_));
            return;
        }
        if (exitCode != 0) {
            Done(said.isEmpty() ? QStringLiteral("%1 failed with status %2").arg(helper_).arg(exitCode) : said);
            return;
        }
        Done(QString());
    });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        // Told at once; the killed helper's own end is then no news.
        Done(QStringLiteral("%1 did not finish within %2 s").arg(helper_).arg(kHelperTimeoutMs / 1000));
        process_.kill();
    });
    limit_.start(kHelperTimeoutMs);
    process_.start(helper,
                   {QStringLiteral("--lang"), QString::fromStdString(lang), QStringLiteral("--reason"),
                    QString::fromLatin1(capacity::StopReasonWord(reason)), QString::fromStdString(files.settings)});
}

void ReportHelperRun::Done(const QString& problem) {
    limit_.stop();
    if (done_) {
        std::exchange(done_, nullptr)(problem);
    }
}

} // namespace loadpanel::cli
