// Faults on the line while the poll runs and a log fills. Whatever the fault, nothing corrupted is shown or
// recorded, the displays keep their last good values, and every good reply is shown and recorded.
#include "log_files.h"
#include "registers.h"
#include "window_fixture.h"
#include "workbook_rows.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

using namespace loadpanel::console;
using namespace loadpanel::protocol;
using namespace loadpanel::sim;

Q_DECLARE_METATYPE(Faults)

namespace {

const QString kOk = QStringLiteral("通讯数据正常！");
const QString kError = QStringLiteral("通讯数据错误！");
constexpr int kTimeoutMs = 20000;

using RegisterValues = std::vector<std::pair<int, std::uint16_t>>;

// Two module states that differ in every register the window shows, so a reply taken when it should not
// have been shows the second state, and a reply decoded wrongly shows neither. Measured values go last:
// poking any other register makes the model derive them afresh.
const RegisterValues kFirstState = {
    {RegCapacityHigh, 1}, {RegCapacityLow, 500}, {RegEnergyHigh, 0}, {RegEnergyLow, 2500}, {RegResistance, 85},
    {RegTemperature, 31}, {RegHours, 1},         {RegMinutes, 2},    {RegSeconds, 3},      {RegSetCurrent, 1500},
    {RegSetVoltage, 300}, {RegSetPower, 2000},   {RegBaudCode, 3},   {RegOutput, 1},       {RegStatus, 2},
    {RegCurrent, 1234},   {RegVoltage, 1200},    {RegPower, 500},
};
const QStringList kFirstShown = {"1.234A",    "12.00V", "0.500W", "31℃",  "85MR",  "66.036AH", "2.500WH",
                                 " 01:02:03", " OPP",   "1.500",  "3.00", "20.00", "38400",    "ON"};

const RegisterValues kSecondState = {
    {RegCapacityHigh, 0}, {RegCapacityLow, 700}, {RegEnergyHigh, 0}, {RegEnergyLow, 2600}, {RegResistance, 91},
    {RegTemperature, 33}, {RegHours, 4},         {RegMinutes, 5},    {RegSeconds, 6},      {RegSetCurrent, 2500},
    {RegSetVoltage, 310}, {RegSetPower, 2100},   {RegBaudCode, 4},   {RegOutput, 0},       {RegStatus, 4},
    {RegCurrent, 2345},   {RegVoltage, 1350},    {RegPower, 3166},
};
const QStringList kSecondShown = {"2.345A",    "13.50V", "3.166W", "33℃",  "91MR",  "0.700AH", "2.600WH",
                                  " 04:05:06", " OTP",   "2.500",  "3.10", "21.00", "57600",   "OFF"};

constexpr int kLogCells = 8; // the first eight shown texts are what a log row holds, columns 3..10

void Put(SimServer& sim, const RegisterValues& values) {
    for (const auto& [reg, value] : values) {
        sim.SetRegister(reg, value);
    }
}

// What the window shows: a log row's texts in column order, then the status, the presets, the baud and ON/OFF.
QStringList Shown(WindowFixture& f) {
    QStringList shown;
    for (const char* name :
         {"AI_SHOW_0", "AI_SHOW_1", "AI_SHOW_2", "AI_SHOW_7", "AI_SHOW_5", "AI_SHOW_3", "AI_SHOW_4"}) {
        shown << f.Label(name)->text();
    }
    shown << QStringLiteral(" %1:%2:%3")
                 .arg(f.Label("Label17_0")->text(), f.Label("Label17_1")->text(), f.Label("Label17_2")->text());
    shown << f.Label("Label20")->text() << f.Box("Text3")->text() << f.Box("Text4")->text() << f.Box("Text5")->text()
          << f.Combo("Combo6")->currentText() << f.Button("Command5")->text();
    return shown;
}

// Every judgement of a reply, seen as the status box takes its text, with what the window showed then.
struct Judgement {
    bool good = false;
    QStringList shown;
    QString received; // Text2
    bool portOpen = false;
    std::chrono::steady_clock::time_point at; // when the verdict was shown
};

struct Judgements {
    QList<Judgement> all;
    QList<QStringList> good; // what each good reply showed, in order
    int refused = 0;
    int GoodShowing(const QStringList& state, int from = 0) const {
        int count = 0;
        for (int i = from; i < good.size(); ++i) {
            count += good[i] == state ? 1 : 0;
        }
        return count;
    }
};

void Watch(WindowFixture& f, Judgements& seen) {
    QObject::connect(f.Box("Message_Show"), &QLineEdit::textChanged, f.Box("Message_Show"),
                     [&f, &seen](const QString& text) {
                         if (text != kOk && text != kError) {
                             return;
                         }
                         Judgement judgement{text == kOk, Shown(f), f.Box("Text2")->text(),
                                             f.Button("Command1")->text() == QStringLiteral("关闭串口"),
                                             std::chrono::steady_clock::now()};
                         if (judgement.good) {
                             seen.good << judgement.shown;
                         } else {
                             ++seen.refused;
                         }
                         seen.all << judgement;
                     });
}

// The module in its first state, the port open, a log filling and the poll running, with two good readings in.
bool StartPollingWithLog(WindowFixture& f, const Judgements& seen) {
    f.Sim().SetModelFrozen(true);
    Put(f.Sim(), kFirstState);
    if (!f.OpenPort()) {
        return false;
    }
    f.Click("Command6");
    if (f.Button("Command6")->text() != QStringLiteral("记录中")) {
        return false;
    }
    f.Click("Command_OK3");
    return QTest::qWaitFor([&] { return seen.GoodShowing(kFirstShown) >= 2; }, kTimeoutMs);
}

// Stops the poll right after a good reply has been judged, so no check is left pending, then saves the log.
bool StopAndSave(WindowFixture& f) {
    if (!f.WaitForStatus(kOk, kTimeoutMs)) {
        return false;
    }
    f.Click("Command_OK3");
    if (f.Find<QTimer>("Timer1")->isActive() || f.Button("Command6")->text() != QStringLiteral("保 存")) {
        return false;
    }
    f.Click("Command6");
    return f.Button("Command6")->text() == QStringLiteral("记 录");
}

// Each data row holds one good reading, in order, exactly as the window showed it.
void CompareRows(const QList<QStringList>& rows, const Judgements& seen) {
    QCOMPARE(rows.size(), 1 + seen.good.size());
    QCOMPARE(rows[0].first(), QStringLiteral("s:序号"));
    for (int i = 0; i < seen.good.size(); ++i) {
        QCOMPARE(rows[i + 1][0], QStringLiteral("n:%1").arg(i + 1));
        QStringList cells;
        for (const QString& text : seen.good[i].mid(0, kLogCells)) {
            cells << QStringLiteral("s:") + text;
        }
        QCOMPARE(rows[i + 1].mid(2), cells);
    }
}

// Nothing but the two module states is ever shown, and a refusal leaves the displays as the last good reply
// left them (the preset boxes empty if the port has closed meanwhile), with nothing in the receive box.
void CheckShown(const Judgements& seen) {
    QVERIFY(!seen.all.isEmpty() && seen.all.first().good);
    QStringList lastGood;
    for (const Judgement& judgement : seen.all) {
        if (judgement.good) {
            QVERIFY2(judgement.shown == kFirstShown || judgement.shown == kSecondShown,
                     qPrintable(judgement.shown.join(QLatin1Char('|'))));
            QCOMPARE(judgement.received.size(), 123);
            lastGood = judgement.shown;
            continue;
        }
        QStringList expected = lastGood;
        if (!judgement.portOpen) {
            for (int preset = 9; preset < 12; ++preset) {
                expected[preset].clear();
            }
        }
        QCOMPARE(judgement.shown, expected);
        QVERIFY(judgement.received.isEmpty());
    }
}

} // namespace

class TestConsoleFaults : public QObject {
    Q_OBJECT

private slots:
    void faultWhilePollingAndRecording_data();
    void faultWhilePollingAndRecording();
    void deviceLostInTheMiddleOfAPoll();
    void slowModuleEndingJustBeforeTheCheck_data();
    void slowModuleEndingJustBeforeTheCheck();
};

void TestConsoleFaults::faultWhilePollingAndRecording_data() {
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<bool>("taken"); // the replies under this fault are good ones
    Faults silent;
    silent.noReply = true;
    Faults late;
    late.replyDelayMs = 300; // starts 150 ms after the check at 160 ms, ends 150 ms before the next poll
    Faults piecesInTime;
    piecesInTime.splitPieces = 3;
    piecesInTime.splitGapMs = 20;
    Faults halfInTime; // the first 21 bytes have the length of a one-register reply
    halfInTime.splitPieces = 2;
    halfInTime.splitGapMs = 300;
    Faults thirdInTime;
    thirdInTime.splitPieces = 3;
    thirdInTime.splitGapMs = 200;
    Faults badCrc;
    badCrc.corruptCrc = true;
    Faults noise;
    noise.noise = true;
    Faults exception;
    exception.exceptionCode = 2;
    Faults stranger;
    stranger.wrongAddress = true;
    Faults stray; // after the check, before the next poll
    stray.strayBytesAfterMs = 250;
    QTest::newRow("no reply") << silent << false;
    QTest::newRow("late reply") << late << false;
    QTest::newRow("three pieces, gaps inside the check") << piecesInTime << true;
    QTest::newRow("two pieces, gap beyond the check") << halfInTime << false;
    QTest::newRow("three pieces, gaps beyond the check") << thirdInTime << false;
    QTest::newRow("bad CRC") << badCrc << false;
    QTest::newRow("noise before the reply") << noise << false;
    QTest::newRow("exception reply") << exception << false;
    QTest::newRow("another address") << stranger << false;
    QTest::newRow("bytes between polls") << stray << true;
}

void TestConsoleFaults::faultWhilePollingAndRecording() {
    QFETCH(Faults, faults);
    QFETCH(bool, taken);
    Judgements seen;
    WindowFixture f;
    Watch(f, seen);
    QVERIFY(StartPollingWithLog(f, seen));

    // The fault first, then the new state: every reply made under the fault carries the second state.
    f.Sim().SetFaults(faults);
    Put(f.Sim(), kSecondState);
    const int goodBefore = int(seen.good.size());
    const int refusedBefore = seen.refused;
    if (taken) {
        QVERIFY(QTest::qWaitFor([&] { return seen.GoodShowing(kSecondShown, goodBefore) >= 3; }, kTimeoutMs));
    } else {
        // Waits for four refusals, or stops early at a second good reply under the fault, which is wrong.
        QVERIFY(QTest::qWaitFor([&] { return seen.refused - refusedBefore >= 4 || seen.good.size() - goodBefore > 1; },
                                kTimeoutMs));
        // At most a reply made before the fault came in was good, and it shows the first state.
        for (const QStringList& shown : seen.good) {
            QCOMPARE(shown, kFirstShown);
        }
        QVERIFY(seen.good.size() - goodBefore <= 1);
        QVERIFY(seen.refused - refusedBefore >= 4);
        QCOMPARE(Shown(f), kFirstShown);
        QVERIFY(f.Box("Text2")->text().isEmpty()); // a refused reply is not shown
    }

    // Once the line is clean again the second state comes through.
    f.Sim().SetFaults(Faults());
    const int goodAfterFault = int(seen.good.size());
    QVERIFY(QTest::qWaitFor([&] { return seen.GoodShowing(kSecondShown, goodAfterFault) >= 2; }, kTimeoutMs));
    QVERIFY(StopAndSave(f));
    CheckShown(seen);
    QVERIFY(f.Messages().Texts().isEmpty());

    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    QVERIFY(Journals(f.Folder()).isEmpty());
    CompareRows(WorkbookRows(QDir(f.Folder()).filePath(books.first())), seen);
}

void TestConsoleFaults::deviceLostInTheMiddleOfAPoll() {
    Judgements seen;
    WindowFixture f;
    Watch(f, seen);
    QVERIFY(StartPollingWithLog(f, seen));

    // A poll goes out, the module takes it and vanishes before answering.
    Faults slow;
    slow.replyDelayMs = 2000;
    f.Sim().SetFaults(slow);
    Put(f.Sim(), kSecondState);
    const std::size_t requests = f.RequestCount();
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() > requests; }, kTimeoutMs));
    f.Sim().Stop();

    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("串口不存在！")}, kTimeoutMs);
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("打开串口"));
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    QVERIFY(QTest::qWaitFor([&] { return !f.Find<QTimer>("Timer1")->isActive(); }, kTimeoutMs));
    QTest::qWait(1200); // no further poll, no further box
    QCOMPARE(f.Messages().Texts().size(), 1);
    const int good = int(seen.good.size());
    QCOMPARE(seen.GoodShowing(kSecondShown), 0);
    CheckShown(seen);
    // The displays keep the last reading; the preset boxes are emptied by the close, as closing always does.
    QCOMPARE(Shown(f).mid(0, 9), kFirstShown.mid(0, 9));

    // The journal already holds every good reading; the close saves them all into the workbook.
    const QStringList journals = Journals(f.Folder());
    QCOMPARE(journals.size(), 1);
    QFile journal(QDir(f.Folder()).filePath(journals.first()));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = journal.readAll().trimmed().split('\n');
    QCOMPARE(int(lines.size()), 1 + good);
    QVERIFY(QString::fromUtf8(lines.last()).contains(kFirstShown[0]));
    journal.close();

    f.CloseWindow();
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    QVERIFY(Journals(f.Folder()).isEmpty());
    CompareRows(WorkbookRows(QDir(f.Folder()).filePath(books.first())), seen);
}

void TestConsoleFaults::slowModuleEndingJustBeforeTheCheck_data() {
    QTest::addColumn<int>("replyEndMs"); // after the poll; the check comes at 160 ms
    QTest::newRow("last byte 15 ms before the check") << 145;
    QTest::newRow("last byte 5 ms before the check") << 155;
}

void TestConsoleFaults::slowModuleEndingJustBeforeTheCheck() {
    QFETCH(int, replyEndMs);
    loadpanel::sim::SimOptions options;
    options.faults.replyEndMs = replyEndMs; // byte by byte at 9600 baud, from 43 ms before that
    Judgements seen;
    WindowFixture f(options);
    Watch(f, seen);
    QVERIFY(StartPollingWithLog(f, seen));
    QVERIFY(QTest::qWaitFor([&] { return seen.good.size() >= 20; }, kTimeoutMs));
    QVERIFY(StopAndSave(f));

    // Every reply whose last byte was on the line before its check is taken. A busy machine can make the
    // simulated module itself late; such a reply was not in at the check and proves nothing either way.
    const auto requests = f.Sim().RequestTimes();
    const auto replies = f.Sim().ReplyEndTimes();
    const auto lastBefore = [](const auto& times, std::chrono::steady_clock::time_point t) {
        auto it = std::lower_bound(times.begin(), times.end(), t);
        return it == times.begin() ? std::optional<std::chrono::steady_clock::time_point>()
                                   : std::optional<std::chrono::steady_clock::time_point>(*std::prev(it));
    };
    int inBeforeTheCheck = 0;
    for (const Judgement& judgement : seen.all) {
        const auto request = lastBefore(requests, judgement.at);
        const auto reply = lastBefore(replies, judgement.at);
        if (request && reply && *reply > *request) {
            ++inBeforeTheCheck;
            QVERIFY2(judgement.good, "a reply that was whole before its check was refused");
        }
    }
    QVERIFY(inBeforeTheCheck >= 20);
    QCOMPARE(seen.GoodShowing(kFirstShown), int(seen.good.size()));
    CheckShown(seen);
    QVERIFY(f.Messages().Texts().isEmpty());
    const QStringList books = Workbooks(f.Folder());
    QCOMPARE(books.size(), 1);
    CompareRows(WorkbookRows(QDir(f.Folder()).filePath(books.first())), seen);
}

QTEST_MAIN(TestConsoleFaults)
#include "tst_console_faults.moc"
