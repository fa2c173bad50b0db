#include "report_helper.h"

#include <QCoreApplication>

#include <utility>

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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            Done(QStringLiteral("%1 did not start: %2").arg(helper_, process_.errorString()));
        }
    });
    connect(&process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (!done_) {
            return;
        }
        if (status != QProcess::NormalExit || exitCode != 0) {
            const QString said = QString::fromUtf8(process_.readAll()).trimmed();
            Done(said.isEmpty() ? QStringLiteral("%1 failed").arg(helper_) : said);
            return;
        }
        Done(QString());
    });
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        // Told at once; the killed helper's own end is then no news.
        Done(QStringLiteral("%1 did not finish").arg(helper_));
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
