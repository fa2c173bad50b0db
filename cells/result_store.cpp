/*
 * Stores a finished test's summary by running a separate helper program, and turns its failures
 * into messages for the user. AutoStoreSettings supplies the settings, WantsStoring decides
 * whether there is anything to do, and StoreArguments builds the command line.
 * StoreFinishedSummary then blocks until the helper is done, while StoreFinishedSummaryLater
 * returns at once and reports through a callback. In both, an empty string means no warning.
 */
#include "result_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>

namespace loadpanel::cells {

namespace {

// A library's writer waits up to 30 s for another one; past this the store is given up.
constexpr int kStoreTimeoutMs = 60000;

// Call it once, after the process has finished: reading standard error empties it, and the exit
// status means nothing earlier. What the helper wrote there becomes the reason shown, except after
// a crash.
QString Warning(QProcess& process, const QString& summary) {
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const QString what = QFileInfo(summary).fileName();
    if (process.exitStatus() != QProcess::NormalExit) {
        return QCoreApplication::translate("cells", "结果未存入电池库（%1）：存储程序中止").arg(what);
    }
    return QCoreApplication::translate("cells", "结果未存入电池库（%1）：%2").arg(what, said);
}

} // namespace

AutoStore AutoStoreSettings(const QString& settingsFile) {
    // A missing file or key gives the defaults: storing on, library and password file empty.
    const QSettings settings(settingsFile, QSettings::IniFormat);
    AutoStore store;
    store.enabled = settings.value(QStringLiteral("cells/store_results"), true).toBool();
    store.library = settings.value(QStringLiteral("cells/library")).toString();
    store.passwordFile = settings.value(QStringLiteral("cells/password_file")).toString();
    return store;
}

QString CellsHelperPath() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/loadctl-cells");
    // The fallback path is fixed at build time and not checked here; if nothing is there, the
    // start fails and the caller reports that.
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral(LOADPANEL_BUILD_CELLS_HELPER);
}

// The arguments go to the process as a list without a shell, so paths with spaces need no quoting.
// Options that are unset are left out: with only module address 3 given, the result is store, the
// summary path, --address, 3.
QStringList StoreArguments(const StoreRequest& request, const AutoStore& store) {
    QStringList arguments{QStringLiteral("store"), request.summaryPath};
    if (request.interrupted) {
        arguments << QStringLiteral("--interrupted");
    }
    if (!request.bench.isEmpty()) {
        arguments << QStringLiteral("--bench") << request.bench;
    }
    if (request.moduleAddress) {
        arguments << QStringLiteral("--address") << QString::number(*request.moduleAddress);
    }
    if (!store.library.isEmpty()) {
        arguments << QStringLiteral("--library") << store.library;
    }
    if (!store.passwordFile.isEmpty()) {
        arguments << QStringLiteral("--password-file") << store.passwordFile;
    }
    return arguments;
}

bool WantsStoring(const StoreRequest& request, const AutoStore& store) {
    return store.enabled && !request.label.isEmpty() && QFileInfo(request.summaryPath).isFile();
}

QString StoreFinishedSummary(const StoreRequest& request, const AutoStore& store) {
    if (!WantsStoring(request, store)) {
        return {};
    }
    QProcess process;
    // Nobody reads standard output, so it is discarded; standard error stays readable for Warning.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(CellsHelperPath(), StoreArguments(request, store));
    if (!process.waitForStarted()) {
        return QCoreApplication::translate("cells", "结果未存入电池库（%1）：%2")
            .arg(QFileInfo(request.summaryPath).fileName(), process.errorString());
    }
    if (!process.waitForFinished(kStoreTimeoutMs)) {
        // After the kill, the second wait lets the process really end before its QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return QCoreApplication::translate("cells", "结果未存入电池库（%1）：存储超时")
            .arg(QFileInfo(request.summaryPath).fileName());
    }
    // The exit code counts only after a normal exit, so both are tested.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
               ? QString()
               : Warning(process, request.summaryPath);
}

bool StoreFinishedSummaryLater(const StoreRequest& request, const AutoStore& store, QObject* context,
                               std::function<void(const QString& warning)> done) {
    if (!WantsStoring(request, store)) {
        return false;
    }
    // The program's, not the context's: a window closed right after its test still gets the result stored, and
    // the program waits for it at its end.
    auto* process = new QProcess(QCoreApplication::instance());
    // With the process as the receiver, the connection goes away when it is deleted, so quitting
    // waits only for stores still in hand.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, process,
                     [process] { process->waitForFinished(kStoreTimeoutMs); });
    process->setStandardOutputFile(QProcess::nullDevice());
    const QString summary = request.summaryPath;
    // A process that fails to start emits no finished signal, so that case must reach `done` from
    // here. The other errors are left to the finished handler, which keeps `done` from being
    // called twice.
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, summary, done](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) {
                             return; // a crash ends in finished too
                         }
                         done(QCoreApplication::translate("cells", "结果未存入电池库（%1）：%2")
                                  .arg(QFileInfo(summary).fileName(), process->errorString()));
                     });
    // With `context` as the receiver, Qt drops the connection when it is destroyed, so `done`
    // cannot run on behalf of a closed window.
    QObject::connect(process, &QProcess::finished, context, [process, summary, done](int code, QProcess::ExitStatus) {
        const bool ok = process->exitStatus() == QProcess::NormalExit && code == 0;
        done(ok ? QString() : Warning(*process, summary));
    });
    // Gone once over, whether or not the context is still there to be told.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // The counterpart for a failed start, where finished never comes. Deletion is deferred because
    // the process is still emitting its signal.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
        }
    });
    // Started only after everything is connected, as a failure may be signalled from within start
    // itself.
    process->start(CellsHelperPath(), StoreArguments(request, store));
    return true;
}

} // namespace loadpanel::cells
