#include "report_helper.h"

#include <QCoreApplication>
#include <QProcess>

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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(helper,
                  {QStringLiteral("--lang"), QString::fromStdString(lang), QStringLiteral("--reason"),
                   QString::fromLatin1(capacity::StopReasonWord(reason)), QString::fromStdString(files.settings)});
    if (!process.waitForStarted()) {
        return QStringLiteral("%1 did not start: %2").arg(helper, process.errorString());
    }
    if (!process.waitForFinished(kHelperTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish").arg(helper);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromUtf8(process.readAll()).trimmed();
        return said.isEmpty() ? QStringLiteral("%1 failed").arg(helper) : said;
    }
    return QString();
}

} // namespace loadpanel::cli
