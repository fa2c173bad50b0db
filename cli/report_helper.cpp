#include "report_helper.h"

#include <QCoreApplication>
#include <QProcess>

#include <unistd.h>

namespace loadpanel::cli {

namespace {

// Long enough for a 50-hour run's report, which takes well under a second.
constexpr int kHelperTimeoutMs = 60000;

} // namespace

QString ReportHelperPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/loadctl-report");
}

QString WriteReportWithHelper(const QString& helper, const capacity::CapacityFiles& files, capacity::StopReason reason,
                              const std::string& lang) {
    QProcess process;
    // Its own session: the terminal's Ctrl-C goes to loadctl alone, which then lets the report finish and
    // writes the rest of its files.
    process.setChildProcessModifier([] { ::setsid(); });
    // Its reason for a failure comes on standard output; standard error carries Qt's own lines (a missing
    // XDG_RUNTIME_DIR ...), which say nothing about the report.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(helper,
                  {QStringLiteral("--lang"), QString::fromStdString(lang), QStringLiteral("--reason"),
                   QString::fromLatin1(capacity::StopReasonWord(reason)), QString::fromStdString(files.settings)});
    if (!process.waitForStarted()) {
        return QStringLiteral("%1 did not start: %2").arg(helper, process.errorString());
    }
    if (!process.waitForFinished(kHelperTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish within %2 s").arg(helper).arg(kHelperTimeoutMs / 1000);
    }
    const QString said = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit) {
        return QStringLiteral("%1 crashed").arg(helper);
    }
    if (process.exitCode() != 0) {
        return said.isEmpty() ? QStringLiteral("%1 failed with status %2").arg(helper).arg(process.exitCode()) : said;
    }
    return QString();
}

} // namespace loadpanel::cli
