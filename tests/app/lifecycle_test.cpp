// Start-up and shut-down of the window through the same Program that main() builds.

#include "message_catcher.h"

#include "broker_link.h"
#include "capacity_view.h"
#include "data_file.h"
#include "frmmain.h"
#include "language.h"
#include "link_label.h"
#include "message_box.h"
#include "new_file.h"
#include "program.h"
#include "settings_file.h"
#include "stored_settings.h"
#include "workbook_log.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

using namespace loadpanel::app;
using namespace loadpanel::console;

// Each test and data row gets an empty folder that is the current folder and, in most tests, also
// the program's own. The usual pattern is to put com.txt there, create the Program, show and close
// its window, then compare the bytes of com.txt.
class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startUpAndShutDown_data();
    void startUpAndShutDown();
    void shutDownWritesTheChoiceOfThatMoment();
    void unsavedLogIsRecoveredAndNamed();
    void closeRequestDismissesAnOpenBox();
    void brokerAndUnfinishedTestsWaitForTheFirstPaint();
    void workbookFolderAndGuide_data();
    void workbookFolderAndGuide();

private:
    QByteArray SettingsBytes() const;
    void PutSettings(const QByteArray& bytes) const;

    QTemporaryDir home_; // the documents folder, searched for journals too, is kept away from the real one
    QTemporaryDir* folder_ = nullptr;
    QString previousFolder_;
};

void LifecycleTest::initTestCase() {
    QVERIFY(home_.isValid());
    // Set before any Program exists, so that the documents and configuration folders are looked up
    // under home_. Both are shared by all tests of the run, unlike folder_.
    qputenv("HOME", home_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral(".config")).toLocal8Bit());
}

void LifecycleTest::init() {
    folder_ = new QTemporaryDir;
    QVERIFY(folder_->isValid());
    previousFolder_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder_->path())); // com.txt lives in the current folder
}

void LifecycleTest::cleanup() {
    // The current folder is restored first, so the process does not stand in a folder that is
    // being deleted.
    QDir::setCurrent(previousFolder_);
    delete folder_;
    folder_ = nullptr;
}

QByteArray LifecycleTest::SettingsBytes() const {
    QFile file(folder_->filePath(QStringLiteral("com.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return "(no file)";
    return file.readAll();
}

// WriteOnly truncates, so the bytes given are the whole file. It closes on return, before the
// caller creates the Program that reads it.
void LifecycleTest::PutSettings(const QByteArray& bytes) const {
    QFile file(folder_->filePath(QStringLiteral("com.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file holds a port line and a baud line. combo1Index is the port number less one, and closing
// writes the index plus one: 3 selects index 2 and is written as 3, while no selection, -1, is
// written as 0.
void LifecycleTest::startUpAndShutDown_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("combo1Index");
    QTest::addColumn<QString>("combo2Text");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("3 and 19200") << true << QByteArray("3\r\n19200\r\n") << 2 << "19200"
                                 << QByteArray("3\r\n19200\r\n");
    QTest::newRow("0: no selection") << true << QByteArray("0\r\n9600\r\n") << -1 << "9600"
                                     << QByteArray("0\r\n9600\r\n");
    // With no leading number there is no selection, but the baud line is still taken on its own.
    QTest::newRow("not a number") << true << QByteArray("abc\r\n4800\r\n") << -1 << "4800"
                                  << QByteArray("0\r\n4800\r\n");
    // Reading stops at the first character that is not a digit, so 3abc counts as 3. Lines ended
    // by LF alone come back with CRLF.
    QTest::newRow("digits then text") << true << QByteArray("3abc\n38400\n") << 2 << "38400"
                                      << QByteArray("3\r\n38400\r\n");
    // A number past the last port is not clamped to it: nothing is selected and 0 is written.
    QTest::newRow("beyond COM9") << true << QByteArray("12\r\n9600\r\n") << -1 << "9600" << QByteArray("0\r\n9600\r\n");
    // A missing file and an empty one both start on the first port at 9600, unlike an unreadable
    // port line, which selects nothing.
    QTest::newRow("missing file") << false << QByteArray() << 0 << "9600" << QByteArray("1\r\n9600\r\n");
    QTest::newRow("empty file") << true << QByteArray() << 0 << "9600" << QByteArray("1\r\n9600\r\n");
    // Each line has its own default: the port 5 is kept while the absent baud line becomes 9600.
    QTest::newRow("one line") << true << QByteArray("5\r\n") << 4 << "9600" << QByteArray("5\r\n9600\r\n");
    QTest::newRow("megabyte of garbage") << true << QByteArray(1 << 20, '\xff') << -1 << QString::number(9600)
                                         << QByteArray("0\r\n9600\r\n");
    // The baud text is cut to 256 characters when read, so the cut text is both what the box shows
    // and what closing writes back.
    QTest::newRow("a megabyte on the baud line")
        << true << QByteArray("4\r\n") + QByteArray(1 << 20, 'x') + "\r\n"
        << 3 << QString(256, QLatin1Char('x')) << QByteArray("4\r\n") + QByteArray(256, 'x') + "\r\n";
    // The port line's number: leading blanks, a sign, then digits; so "+3" is COM3 and " -3" no port.
    QTest::newRow("signed port") << true << QByteArray("+3\r\n9600\r\n") << 2 << "9600" << QByteArray("3\r\n9600\r\n");
    QTest::newRow("negative port") << true << QByteArray(" -3\r\n9600\r\n") << -1 << "9600"
                                   << QByteArray("0\r\n9600\r\n");
    // Line ends are recognised line by line, so a file may mix both kinds.
    QTest::newRow("LF then CRLF") << true << QByteArray("2\n19200\r\n") << 1 << "19200" << QByteArray("2\r\n19200\r\n");
    // Bytes that are not UTF-8 show as replacement characters and are written back as such; the port is kept.
    QTest::newRow("non-UTF-8 baud line") << true << QByteArray("3\r\n\xb2\xe2\r\n") << 2
                                         << QString(2, QChar::ReplacementCharacter)
                                         << QByteArray("3\r\n\xef\xbf\xbd\xef\xbf\xbd\r\n");
}

void LifecycleTest::startUpAndShutDown() {
    QFETCH(bool, present);
    QFETCH(QByteArray, file);
    QFETCH(int, combo1Index);
    QFETCH(QString, combo2Text);
    QFETCH(QByteArray, written);
    if (present)
        PutSettings(file);

    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    frmmain& window = program->Window();
    program->Show();
    // The window's own accessor and the widget are both checked, so the two cannot drift apart
    // unnoticed.
    QCOMPARE(window.Combo1Index(), combo1Index);
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("Combo1"))->currentIndex(), combo1Index);
    QCOMPARE(window.Combo2Text(), combo2Text);

    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Compared while the Program still exists: the file has to be written by the closing of the
    // window, not by a destructor.
    QCOMPARE(SettingsBytes(), written);
}

void LifecycleTest::shutDownWritesTheChoiceOfThatMoment() {
    PutSettings("1\r\n9600\r\n");
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    program->Show();
    auto* combo1 = program->Window().findChild<QComboBox*>(QStringLiteral("Combo1"));
    auto* combo2 = program->Window().findChild<QComboBox*>(QStringLiteral("Combo2"));
    combo1->setCurrentIndex(6); // chosen, never opened: remembered all the same
    combo2->setCurrentText(QStringLiteral("57600"));
    QVERIFY(program->Window().close());
    // Index 6 is written as 7, the port number.
    QCOMPARE(SettingsBytes(), QByteArray("7\r\n57600\r\n"));
}

void LifecycleTest::unsavedLogIsRecoveredAndNamed() {
    // A log that dies without being saved: the child writes a row and exits without running any destructor.
    const std::string appFolder = folder_->path().toStdString();
    // The child works on its own copy of the process, so only the files it leaves in the folder
    // reach the parent.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        loadpanel::log::WorkbookLogOptions options;
        // Same folder as the log's first choice, so the journal lands where the parent looks even
        // if the fallback is taken.
        options.fallbackFolder = appFolder;
        loadpanel::log::WorkbookLog log(appFolder, options);
        log.BeginLog(std::time(nullptr));
        log.AppendLogRow(loadpanel::log::MakeLogRowTexts("2.000A", "3.70V", "7.40W", "25℃", "85mΩ", "0.010AH",
                                                         "0.037WH", "00", "00", "18"),
                         std::time(nullptr));
        // _exit skips destructors, exit handlers and stdio flushing, so the log is not closed
        // properly and the test framework inherited from the parent does not finish a second time.
        // The status carries the journal's state to the parent.
        _exit(log.JournalOk() ? 0 : 1);
    }
    // Waiting reaps the child and makes sure the journal has its final content before a Program
    // looks for it. A child killed by a signal fails the WIFEXITED check.
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList journals = QDir(folder_->path()).entryList({QStringLiteral("*.csv")});
    QCOMPARE(journals.size(), 1);
    // The recovered workbook is expected under the journal's base name, with only the extension
    // changed.
    const QString workbook = QFileInfo(journals.first()).completeBaseName() + QStringLiteral(".xlsx");

    MessageCatcher catcher;
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    // Recovery is already complete when Create returns: the workbook is there and the journal gone
    // before the window is shown. Only the message waits for Show() and the event loop.
    QCOMPARE(program->RecoveredWorkbooks().size(), 1);
    QVERIFY(QFile::exists(folder_->filePath(workbook)));
    QVERIFY(!QFile::exists(folder_->filePath(journals.first())));
    program->Show();
    QTRY_COMPARE_WITH_TIMEOUT(catcher.Texts().size(), 1, 10000);
    QVERIFY2(catcher.Texts().first().startsWith(QStringLiteral("上次未保存的记录已恢复为：")),
             qPrintable(catcher.Texts().first()));
    QVERIFY2(catcher.Texts().first().contains(workbook), qPrintable(catcher.Texts().first()));
    program->Window().close();
}

void LifecycleTest::closeRequestDismissesAnOpenBox() {
    // What SIGTERM does while the operator has a message box open: the box goes, the shut-down runs.
    PutSettings("2\r\n38400\r\n");
    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    program->Show();
    // Queued before ShowMessage blocks below; it fires in the box's own event loop, when the box
    // is already open.
    QTimer::singleShot(100, program.get(), [&program] { program->RequestClose(); });
    bool leftOpen = false;
    // Closing the box here would let ShowMessage return as well, so the flag records that this
    // fallback did it and not RequestClose.
    QTimer::singleShot(30000, program.get(), [&leftOpen] { // only so a failure ends the test
        if (QWidget* box = QApplication::activeModalWidget()) {
            leftOpen = true;
            box->close();
        }
    });
    ShowMessage(&program->Window(), QStringLiteral("请先打开串口！")); // returns once the box is gone
    QVERIFY(!leftOpen);
    QVERIFY(!program->Window().isVisible());
    // Closing by request goes through the same saving as closing by hand.
    QCOMPARE(SettingsBytes(), QByteArray("2\r\n38400\r\n"));
}

void LifecycleTest::workbookFolderAndGuide_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("run from the build tree") << false;
    QTest::newRow("installed") << true;
}

void LifecycleTest::workbookFolderAndGuide() {
    QFETCH(bool, installed);
    const QString prefix = folder_->filePath(QStringLiteral("prefix"));
    const QString bin = prefix + QStringLiteral("/bin");
    const QString installedGuide = prefix + QStringLiteral("/share/doc/loadpanel/guide.md");
    QVERIFY(QDir().mkpath(bin));
    // The guide's place beside bin is all that differs between the two rows. Opening it for
    // writing creates an empty file, and its mere presence makes the program count as installed.
    if (installed) {
        QVERIFY(QDir().mkpath(QFileInfo(installedGuide).path()));
        QFile guide(installedGuide);
        QVERIFY(guide.open(QIODevice::WriteOnly));
    }

    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, bin);
    QVERIFY(program);
    const QString documentsFolder = home_.filePath(QStringLiteral("Documents/loadpanel"));
    // An installed program keeps its files under the user's documents instead of beside the
    // binary. The folder did not exist before, so Create has to have made it.
    QCOMPARE(program->AppFolder(), installed ? documentsFolder : bin);
    QVERIFY(QFileInfo(program->AppFolder()).isDir());

    auto* label9 = dynamic_cast<LinkLabel*>(program->Window().findChild<QLabel*>(QStringLiteral("Label9")));
    QVERIFY(label9 != nullptr);
    const QString expected =
        QFileInfo(installed ? installedGuide : QStringLiteral(LOADPANEL_SOURCE_GUIDE)).canonicalFilePath();
    // canonicalFilePath() gives an empty string for a file that does not exist, so a missing guide
    // is caught here and not as a puzzling mismatch of addresses.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(label9->Address(), QUrl::fromLocalFile(expected));
    program->Window().close();
}

void LifecycleTest::brokerAndUnfinishedTestsWaitForTheFirstPaint() {
    // A broker kept from the last run (nobody listens on port 1) and a test a crash left in the log folder.
    loadpanel::mqtt::StoredBroker stored;
    stored.enabled = true;
    stored.url = QStringLiteral("mqtt://127.0.0.1:1");
    stored.settings.host = "127.0.0.1";
    stored.settings.port = 1;
    loadpanel::mqtt::SaveStoredBroker(stored);
    loadpanel::capacity::CapacitySettings settings;
    settings.logName = "crashed_2027-01-01_10时00分00秒";
    settings.startMs = 1'800'000'000'000;
    const std::string folder = folder_->path().toStdString();
    // An empty string from WriteNewFile means success. Settings and a data file without a summary
    // are what mark the test as unfinished.
    QCOMPARE(loadpanel::capacity::WriteNewFile(loadpanel::capacity::CapacityFilesFor(folder, settings.logName).settings,
                                               loadpanel::capacity::SettingsJson(settings)),
             std::string());
    std::string error;
    QVERIFY(loadpanel::log::DataFile::Create(loadpanel::log::DataFilePath(folder, settings.logName), settings.startMs,
                                             false, error));

    const std::unique_ptr<Program> program = Program::Create(PanelCommandLine{}, folder_->path());
    QVERIFY(program);
    QStringList asked;
    // Takes the place of the question to the operator: it notes the text and answers no. It is set
    // before any events run, so no question can slip past it.
    program->Window().CapacityRuns().SetAsker([&asked](const QString& question) {
        asked << question;
        return false;
    });
    // Handles the events pending before Show(), to prove that creating the Program and running the
    // event loop do not start this work by themselves.
    QCoreApplication::processEvents();
    QVERIFY(!program->Window().Broker().Stored().enabled); // not even read yet
    QVERIFY(asked.isEmpty());
    program->Show();
    QTRY_VERIFY(program->Window().Broker().Stored().enabled);
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY(program->Window().close());
    // home_ is shared and init() does not clear the settings file, so the enabled broker would
    // otherwise be picked up by the tests that follow.
    QFile::remove(loadpanel::i18n::SettingsFilePath());
}

QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
