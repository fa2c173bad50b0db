// A run killed with SIGKILL in the middle of a log: the next start recovers a workbook holding every row
// recorded before the kill. The child is this same program, run as the real program in demo mode.

#include "log_files.h"
#include "message_catcher.h"

#include "data_file_reader.h"
#include "frmmain.h"
#include "options.h"
#include "program.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace loadpanel::app;
using namespace loadpanel::console;

namespace {

constexpr char kChildFlag[] = "--record-until-killed";

// The child: opens the port, starts a log and polls, printing one line for every good reply the window
// shows. What was shown with a log filling was recorded.
int RecordUntilKilled(int argc, char** argv, const QString& folder) {
    QApplication app(argc, argv);
    PanelCommandLine line;
    line.demo = true;
    const std::unique_ptr<Program> program = Program::Create(line, folder);
    if (!program) {
        return 3;
    }
    program->Show();
    frmmain& window = program->Window();
    auto* status = window.findChild<QLineEdit*>(QStringLiteral("Message_Show"));
    QObject::connect(status, &QLineEdit::textChanged, [](const QString& text) {
        if (text == QStringLiteral("通讯数据正常！")) {
            std::printf("good\n");
            std::fflush(stdout);
        }
    });
    for (const char* name : {"Command1", "Command6", "Command_OK3"}) {
        window.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    return app.exec();
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int DataRows(const QString& workbook) {
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DUMP_XLSX_SCRIPT), workbook});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0) {
        return -1;
    }
    const QJsonObject dump = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    return dump[QStringLiteral("max_row")].toInt() - 1;
}

} // namespace

class KillRecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void killedRunIsRecoveredRowForRow();
};

void KillRecoveryTest::killedRunIsRecoveredRowForRow() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    child.setWorkingDirectory(folder.path());
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag), folder.path()});
    QVERIFY(child.waitForStarted());

    constexpr int kGoodBeforeKill = 6;
    int good = 0;
    QElapsedTimer waited;
    waited.start();
    while (good < kGoodBeforeKill && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        while (child.canReadLine()) {
            good += child.readLine().trimmed() == "good" ? 1 : 0;
        }
    }
    QCOMPARE(good, kGoodBeforeKill);
    child.kill(); // SIGKILL: no destructor, no save
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // Replies shown after the last line we read were recorded too.
    while (child.canReadLine()) {
        good += child.readLine().trimmed() == "good" ? 1 : 0;
    }

    const QDir dir(folder.path());
    QVERIFY(dir.entryList({QStringLiteral("*.xlsx")}).isEmpty());
    QCOMPARE(Journals(dir.path()).size(), 1);
    // The data file holds every reading shown, and perhaps the one being written at the kill: whole rows only.
    const QStringList data = dir.entryList({QStringLiteral("*.data.csv")});
    QCOMPARE(data.size(), 1);
    const QString dataPath = dir.filePath(data.first());
    const QByteArray dataBefore = ReadAll(dataPath);
    std::vector<loadpanel::protocol::Measurement> readings;
    std::string error;
    QVERIFY2(loadpanel::log::ReadDataFile(dataPath.toStdString(), readings, error), error.c_str());
    QVERIFY2(static_cast<int>(readings.size()) == good || static_cast<int>(readings.size()) == good + 1,
             qPrintable(QStringLiteral("%1 data rows for %2 good replies").arg(readings.size()).arg(good)));

    MessageCatcher catcher;
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder.path());
    QVERIFY(program);
    QCOMPARE(program->RecoveredWorkbooks().size(), 1);
    const QStringList workbooks = dir.entryList({QStringLiteral("*.xlsx")});
    QCOMPARE(workbooks.size(), 1);
    QVERIFY(Journals(dir.path()).isEmpty());
    // The restart leaves the data file as it was: it is the data, not a journal to recover.
    QCOMPARE(dir.entryList({QStringLiteral("*.data.csv")}), data);
    QCOMPARE(ReadAll(dataPath), dataBefore);
    const int rows = DataRows(dir.filePath(workbooks.first()));
    // Every reading shown was recorded first; the one being recorded when the kill came may be there too.
    QVERIFY2(rows == good || rows == good + 1,
             qPrintable(QStringLiteral("%1 rows for %2 good replies").arg(rows).arg(good)));
    QVERIFY2(rows >= kGoodBeforeKill, qPrintable(QString::number(rows)));
    QCOMPARE(static_cast<std::size_t>(rows), readings.size());
    program->Window().close();
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kChildFlag) == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return RecordUntilKilled(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    QApplication app(argc, argv);
    KillRecoveryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kill_recovery_test.moc"
