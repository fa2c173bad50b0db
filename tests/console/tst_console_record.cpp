// The record button against the simulated module: rows while filling, the save, the port-closed click
// and the save at close, each workbook read back with an independent reader.
#include "log_files.h"
#include "log_messages.h"
#include "window_fixture.h"
#include "workbook_rows.h"

#include <QDir>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <sys/mount.h>

using namespace loadpanel::console;

using loadpanel::protocol::RegHours;
using loadpanel::protocol::RegMinutes;
using loadpanel::protocol::RegSeconds;
using loadpanel::protocol::RegTemperature;
using loadpanel::sim::SimOptions;

namespace {

// What the window shows, in the workbook's column order 3..10.
QStringList Shown(WindowFixture& f) {
    QStringList cells;
    for (const char* name :
         {"AI_SHOW_0", "AI_SHOW_1", "AI_SHOW_2", "AI_SHOW_7", "AI_SHOW_5", "AI_SHOW_3", "AI_SHOW_4"}) {
        cells << QStringLiteral("s:") + f.Label(name)->text();
    }
    cells << QStringLiteral("s: %1:%2:%3")
                 .arg(f.Label("Label17_0")->text(), f.Label("Label17_1")->text(), f.Label("Label17_2")->text());
    return cells;
}

SimOptions FrozenModule() {
    SimOptions options;
    options.answerDelayMs = 5;
    return options;
}

// The module's readings stand still, so a workbook's row count says what was recorded.
struct FrozenWindow : WindowFixture {
    FrozenWindow() : WindowFixture(FrozenModule()) { Sim().SetModelFrozen(true); }
};

// Opens the port, begins a log and takes one reading into it; returns the status that reading showed.
QString BeginLogWithOneReading(WindowFixture& f) {
    if (!f.OpenPort()) {
        return QStringLiteral("the port did not open");
    }
    f.Click("Command6");
    return f.ReadOnce();
}

} // namespace

class TestConsoleRecord : public QObject {
    Q_OBJECT

private slots:
    void recordsEveryGoodReadingUntilSaved();
    void noRowsOnceSavePending();
    void portClosedClickKeepsTheLogAndTheNextOneSavesIt();
    void closingTheWindowSavesTheLog();
    void portGoneWhilePollingOffersTheSave_data();
    void portGoneWhilePollingOffersTheSave();
    void noJournalIsToldAtOnce();
};

void TestConsoleRecord::recordsEveryGoodReadingUntilSaved() {
    FrozenWindow f;
    f.Sim().SetRegister(RegTemperature, 31);
    f.Sim().SetRegister(RegHours, 1);
    f.Sim().SetRegister(RegMinutes, 2);
    f.Sim().SetRegister(RegSeconds, 3);
    QVERIFY(f.OpenPort());

    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记录中"));
    QVERIFY(!f.Button("Command6")->isEnabled());
    QCOMPARE(Journals(f.Folder()).size(), 1);

    QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    const QStringList firstShown = Shown(f);
    int good = 1;
    f.Click("Command_OK3");
    for (int poll = 0; poll < 3; ++poll) {
        QVERIFY(QTest::qWaitFor([&] { return f.Status().isEmpty(); }, 5000));
        QVERIFY(f.WaitForStatus(QStringLiteral("通讯数据正常！")));
        ++good;
    }
    f.Click("Command_OK3");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("保 存"));
    QVERIFY(f.Button("Command6")->isEnabled());
    QVERIFY(Workbooks(f.Folder()).isEmpty());

    QCOMPARE(f.Find<QStatusBar>("StatusBar")->currentMessage(), QString());
    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记 录"));
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    // Where it went, on the save line under the panel; no box to click away.
    const QString saved = QDir::toNativeSeparators(QDir(f.Folder()).filePath(books.first()));
    QCOMPARE(f.Find<QStatusBar>("StatusBar")->currentMessage(), QStringLiteral("工作簿已保存：") + saved);
    QCOMPARE(f.Find<QStatusBar>("StatusBar")->toolTip(), saved);
    QVERIFY(f.Messages().Texts().isEmpty());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d时\\d\\d分\\d\\d秒\\.xlsx$"))
                 .match(books.first())
                 .hasMatch(),
             qPrintable(books.first()));
    QVERIFY(Journals(f.Folder()).isEmpty());

    const QList<QStringList> rows = WorkbookRows(QDir(f.Folder()).filePath(books.first()));
    QCOMPARE(rows.size(), 1 + good);
    QCOMPARE(rows[0].first(), QStringLiteral("s:序号"));
    QCOMPARE(rows[1][0], QStringLiteral("n:1"));
    QVERIFY2(QRegularExpression(QStringLiteral("^s:\\d{4}-\\d\\d-\\d\\d \\d\\d时:\\d\\d分:\\d\\d秒$"))
                 .match(rows[1][1])
                 .hasMatch(),
             qPrintable(rows[1][1]));
    QCOMPARE(rows[1].mid(2), firstShown);
    QCOMPARE(rows[1][5], QStringLiteral("s:31\u2103"));
    QCOMPARE(rows[1][9], QStringLiteral("s: 01:02:03"));
    QCOMPARE(rows.last()[0], QStringLiteral("n:%1").arg(good));
}

void TestConsoleRecord::noRowsOnceSavePending() {
    FrozenWindow f;
    QCOMPARE(BeginLogWithOneReading(f), QStringLiteral("通讯数据正常！"));
    f.Click("Command_OK3"); // on
    f.Click("Command_OK3"); // off: the save is offered
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("保 存"));
    for (int read = 0; read < 2; ++read) {
        QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    }
    f.Click("Command6");
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    QCOMPARE(WorkbookRows(QDir(f.Folder()).filePath(books.first())).size(), 2); // header and the one reading
}

void TestConsoleRecord::portClosedClickKeepsTheLogAndTheNextOneSavesIt() {
    FrozenWindow f;
    QCOMPARE(BeginLogWithOneReading(f), QStringLiteral("通讯数据正常！"));
    f.Click("Command_OK3"); // on
    f.Click("Command_OK3"); // off: the record button is enabled again, offering the save

    f.Click("Command1"); // close the port
    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记 录"));
    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("请先打开串口！")}, 5000);
    QVERIFY(Workbooks(f.Folder()).isEmpty());
    QCOMPARE(Journals(f.Folder()).size(), 1); // the log is still active

    QVERIFY(f.OpenPort());
    QTest::qWait(1100);  // a second later, so the two logs have different names
    f.Click("Command6"); // a second log begins; the first one is saved, not dropped
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记录中"));
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    QCOMPARE(WorkbookRows(QDir(f.Folder()).filePath(books.first())).size(), 2);
    QCOMPARE(Journals(f.Folder()).size(), 1); // only the new log's journal
}

void TestConsoleRecord::closingTheWindowSavesTheLog() {
    FrozenWindow f;
    QCOMPARE(BeginLogWithOneReading(f), QStringLiteral("通讯数据正常！"));
    QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    f.CloseWindow();
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    QCOMPARE(WorkbookRows(QDir(f.Folder()).filePath(books.first())).size(), 3);
    QVERIFY(Journals(f.Folder()).isEmpty());
}

void TestConsoleRecord::portGoneWhilePollingOffersTheSave_data() {
    QTest::addColumn<bool>("deviceLost");
    QTest::newRow("port closed by the operator") << false;
    QTest::newRow("device lost") << true;
}

void TestConsoleRecord::portGoneWhilePollingOffersTheSave() {
    QFETCH(bool, deviceLost);
    FrozenWindow f;
    QCOMPARE(BeginLogWithOneReading(f), QStringLiteral("通讯数据正常！"));
    f.Click("Command_OK3");
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() >= 2; }, 5000));
    if (deviceLost) {
        f.Sim().Stop();
        QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("串口不存在！")}, 5000);
    } else {
        f.Click("Command1");
    }
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("打开串口"));
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    // As after 停 止: the button offers the save, and the rows wait in the journal.
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("保 存"));
    QVERIFY(f.Button("Command6")->isEnabled());
    QVERIFY(Workbooks(f.Folder()).isEmpty());
    QCOMPARE(Journals(f.Folder()).size(), 1);
    if (deviceLost) {
        return;
    }
    QVERIFY(f.OpenPort());
    QCOMPARE(f.Find<QStatusBar>("StatusBar")->currentMessage(), QString());
    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记 录"));
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    // Where it went, on the save line under the panel; no box to click away.
    const QString saved = QDir::toNativeSeparators(QDir(f.Folder()).filePath(books.first()));
    QCOMPARE(f.Find<QStatusBar>("StatusBar")->currentMessage(), QStringLiteral("工作簿已保存：") + saved);
    QCOMPARE(f.Find<QStatusBar>("StatusBar")->toolTip(), saved);
    QVERIFY(f.Messages().Texts().isEmpty());
    QVERIFY(WorkbookRows(QDir(f.Folder()).filePath(books.first())).size() >= 2);
    QVERIFY(Journals(f.Folder()).isEmpty());
}

// The program's folder mounted read-only over itself, and no documents folder: no journal can be made anywhere.
class NowhereToWrite {
public:
    explicit NowhereToWrite(const QString& folder) : folder_(QFile::encodeName(folder)) {
        home_ = qgetenv("HOME");
        qputenv("HOME", "/proc/loadpanel-no-home");
        mounted_ = ::mount(folder_.constData(), folder_.constData(), nullptr, MS_BIND, nullptr) == 0;
        readOnly_ =
            mounted_ && ::mount(nullptr, folder_.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~NowhereToWrite() {
        if (mounted_) {
            ::umount2(folder_.constData(), MNT_DETACH);
        }
        qputenv("HOME", home_);
    }
    bool ok() const { return readOnly_; }

private:
    QByteArray folder_;
    QByteArray home_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

void TestConsoleRecord::noJournalIsToldAtOnce() {
    FrozenWindow f;
    NowhereToWrite nowhere(f.Folder());
    if (!nowhere.ok()) {
        QSKIP("no read-only bind mount here (needs root or CAP_SYS_ADMIN)");
    }
    QVERIFY(f.OpenPort());
    f.Click("Command6");
    QCOMPARE(f.Button("Command6")->text(), QStringLiteral("记录中")); // the log begins, in memory
    const QString told = QString::fromStdString(
        loadpanel::log::JournalNoticeText(loadpanel::log::JournalNotice::NotCreated, std::string()));
    // And the data file beside it cannot be begun either.
    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts().size(), 2, 5000);
    QCOMPARE(f.Messages().Texts()[0], told);
    QVERIFY2(f.Messages().Texts()[1].startsWith(QStringLiteral("数据文件无法写入（")),
             qPrintable(f.Messages().Texts()[1]));
    QCOMPARE(f.ReadOnce(), QStringLiteral("通讯数据正常！"));
    QCOMPARE(f.Messages().Texts().size(), 2); // told once, not at every reading
}

QTEST_MAIN(TestConsoleRecord)
#include "tst_console_record.moc"
