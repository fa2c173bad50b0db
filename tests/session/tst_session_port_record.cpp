// The port and the record button of the session without a window: opening and closing, the port choices, a lost
// device, and every state of the log with the rows it takes.
#include "data_file_reader.h"
#include "log_files.h"
#include "recorder.h"
#include "session_harness.h"
#include "session_texts.h"
#include "workbook_log.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;
using namespace loadpanel::protocol;

Q_DECLARE_METATYPE(ProbeOutcome)

namespace {

const QString kOpenFirst = QString::fromUtf8(kOpenPortFirst);
const QStringList kClosePath{"link closed", "port:closed", "presets:||"};

PortChoice Com(int portNo, int parityIndex = 0) {
    return PortChoice{portNo, QStringLiteral("9600"), parityIndex, QStringLiteral("8"), QStringLiteral("1")};
}

QStringList Files(const QString& folder, const char* pattern) {
    return QDir(folder).entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name);
}

// A reading accepted while the log is in whatever state it is.
bool ReadOnce(Harness& h) {
    h.session.ReadOnce();
    h.link->Deliver();
    return h.Fire("Timer1");
}

} // namespace

class TestSessionPortRecord : public QObject {
    Q_OBJECT

private slots:
    void openAndClose();
    void parityLetters_data();
    void parityLetters();
    void openRefusals_data();
    void openRefusals();
    void portChoices();
    void lostDevice_data();
    void lostDevice();
    void recordStates();
    void parkedLogIsSavedByTheNext();
    void chosenLogName();
    void shutDownSavesAnActiveLog();
    void dataFileGoesOnThroughTheRollover();
};

void TestSessionPortRecord::openAndClose() {
    Harness h;
    QVERIFY(!h.session.PortIsOpen());
    QVERIFY(h.session.OpenPort(Com(1)));
    QCOMPARE(h.Take(), (QStringList{"probe:1", "configure:1:9600,N,8,1", "port:open", "presets:2.000|2.70|25.00"}));
    QCOMPARE(h.session.Port().OpenPortNo, std::int16_t{1});
    QCOMPARE(h.session.Port().CommSettings, QStringLiteral("9600,N,8,1"));
    QVERIFY(h.session.OpenPort(Com(1))); // already open: nothing happens
    QVERIFY(h.Take().isEmpty());

    h.session.StartAcquisition();
    h.session.TogglePort(Com(1));
    QCOMPARE(h.Take(), (QStringList{"acq:on", "acq:off"} + kClosePath));
    QCOMPARE(h.session.Port().OpenPortNo, std::int16_t{0});
    h.session.ClosePort(); // closed already
    QVERIFY(h.Take().isEmpty());
}

void TestSessionPortRecord::parityLetters_data() {
    QTest::addColumn<QList<int>>("parities"); // Combo3's index, chosen one open after another
    QTest::addColumn<QString>("settings");    // of the last open
    QTest::newRow("odd") << QList<int>{1} << "9600,O,8,1";
    QTest::newRow("even") << QList<int>{2} << "9600,E,8,1";
    QTest::newRow("none after even") << QList<int>{2, 0} << "9600,N,8,1";
    QTest::newRow("no item keeps the letter") << QList<int>{1, -1} << "9600,O,8,1";
    QTest::newRow("past the list keeps the letter") << QList<int>{2, 3} << "9600,E,8,1";
}

void TestSessionPortRecord::parityLetters() {
    QFETCH(QList<int>, parities);
    QFETCH(QString, settings);
    Harness h;
    for (const int parity : parities) {
        h.session.ClosePort();
        QVERIFY(h.session.OpenPort(Com(1, parity)));
    }
    QCOMPARE(h.session.Port().CommSettings, settings);
    QCOMPARE(h.session.Port().ParityLetter, settings.mid(5, 1));
}

void TestSessionPortRecord::openRefusals_data() {
    QTest::addColumn<ProbeOutcome>("probe");
    QTest::addColumn<bool>("configureOk");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such port") << ProbeOutcome::NotFound << true << QStringLiteral("串口不存在！");
    QTest::newRow("held by another") << ProbeOutcome::AlreadyOpen << true << QStringLiteral("串口已打开！");
    QTest::newRow("other error") << ProbeOutcome::OtherError << true << QStringLiteral("其它错误");
    QTest::newRow("settings refused") << ProbeOutcome::Opened << false << QStringLiteral("其它错误");
}

void TestSessionPortRecord::openRefusals() {
    QFETCH(ProbeOutcome, probe);
    QFETCH(bool, configureOk);
    QFETCH(QString, message);
    Harness h;
    h.link->probe = probe;
    h.link->configureOk = configureOk;
    QVERIFY(!h.session.OpenPort(Com(1)));
    const QStringList events = h.Take();
    QCOMPARE(events.last(), "message:" + message);
    QVERIFY(!events.contains(QStringLiteral("port:open")));
    QVERIFY(!h.session.PortIsOpen());
    h.session.ReadOnce();
    QVERIFY(h.Take().contains("message:" + kOpenFirst));
}

void TestSessionPortRecord::portChoices() {
    Harness h;
    h.session.SelectPort(1);
    QCOMPARE(h.session.Port().SelectedPort, std::int16_t{1});
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    h.Take();
    h.session.SelectPort(1); // the port already chosen: nothing, even while open and polling
    QVERIFY(h.Take().isEmpty());
    h.session.SelectPort(2);
    QCOMPARE(h.Take(), (QStringList{"acq:off"} + kClosePath));
    QCOMPARE(h.session.Port().SelectedPort, std::int16_t{2});

    QVERIFY(h.session.OpenPort(Com(2)));
    h.Take();
    h.session.HostBaudChosen(); // a new host baud rate closes; it applies at the next open
    QCOMPARE(h.Take(), kClosePath);
    h.session.HostBaudChosen();
    QVERIFY(h.Take().isEmpty());
}

void TestSessionPortRecord::lostDevice_data() {
    QTest::addColumn<bool>("deviceGone");
    QTest::addColumn<QString>("message");
    QTest::newRow("device gone") << true << QStringLiteral("串口不存在！");
    QTest::newRow("port failed, device still there") << false << QStringLiteral("其它错误");
}

void TestSessionPortRecord::lostDevice() {
    QFETCH(bool, deviceGone);
    QFETCH(QString, message);
    Harness h;
    const auto lose = [&] { deviceGone ? h.link->Lose() : h.link->Fail(); };
    lose(); // closed already: nothing to say
    QVERIFY(h.Take().isEmpty());
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    h.Take();
    lose();
    QCOMPARE(h.Take(), (QStringList{"acq:off"} + kClosePath + QStringList{"message:" + message}));
    QCOMPARE(h.session.Port().OpenPortNo, std::int16_t{0});
}

// The record button through the whole of its life; rows go in only while filling.
void TestSessionPortRecord::recordStates() {
    QTemporaryDir folder;
    Harness h;
    h.session.StartUp(folder.path());
    QCOMPARE(h.session.Record(), RecordState::Off);
    QVERIFY(h.Open());

    h.session.RecordClick();
    QCOMPARE(h.Take(), (QStringList{"record:Filling", "recordButton:disabled"}));
    QCOMPARE(Journals(folder.path()).size(), 1);
    const QStringList data = Files(folder.path(), "*.data.csv");
    QCOMPARE(data.size(), 1);
    QCOMPARE(data.first(), QString::fromStdString(h.session.Log().Log()->LogFileName()) + ".data.csv");
    QVERIFY(ReadOnce(h));
    QVERIFY(ReadOnce(h));
    QCOMPARE(h.session.Log().Log()->LogRow(), 4);
    QCOMPARE(h.session.Readings().size(), std::size_t{2});

    h.session.ToggleAcquisition(); // on
    h.session.ToggleAcquisition(); // off: the save is offered
    QCOMPARE(h.session.Record(), RecordState::SavePending);
    QVERIFY(h.session.RecordButtonEnabled());
    QVERIFY(ReadOnce(h)); // no row while the save is pending
    QCOMPARE(h.session.Log().Log()->LogRow(), 4);

    h.session.RecordClick();
    QCOMPARE(h.session.Record(), RecordState::Off);
    QCOMPARE(Files(folder.path(), "*.xlsx").size(), 1);
    QVERIFY(Journals(folder.path()).isEmpty());
    // The data file stays, with a row for each reading taken while filling and none for the one after.
    std::vector<Measurement> rows;
    std::string error;
    QVERIFY2(loadpanel::log::ReadDataFile(QDir(folder.path()).filePath(data.first()).toStdString(), rows, error),
             error.c_str());
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[0].acceptedMs, h.session.Readings()[0].acceptedMs);
    QCOMPARE(h.session.Readings().size(), std::size_t{3});

    // Stopping acquisition with no log leaves the caption alone.
    h.session.ToggleAcquisition();
    h.Take();
    h.session.ToggleAcquisition();
    QCOMPARE(h.Take(), QStringList{"acq:off"});
}

void TestSessionPortRecord::parkedLogIsSavedByTheNext() {
    QTemporaryDir folder;
    Harness h;
    h.session.StartUp(folder.path());
    QVERIFY(h.Open());
    h.session.RecordClick();
    QVERIFY(ReadOnce(h));
    h.Take();
    h.session.ClosePort(); // the readings end as with 停 止: the save is offered
    QCOMPARE(h.Take(), (kClosePath + QStringList{"recordButton:enabled", "record:SavePending"}));

    h.session.RecordClick(); // port closed: caption back, the log stays active
    QCOMPARE(h.Take(), (QStringList{"record:Parked", "message:" + kOpenFirst}));
    QVERIFY(h.session.Log().LogActive());
    h.session.RecordClick();
    QCOMPARE(h.Take(), QStringList{"message:" + kOpenFirst});
    QVERIFY(Files(folder.path(), "*.xlsx").isEmpty());

    // Stopping acquisition offers the parked log for saving.
    h.session.ToggleAcquisition();
    h.session.ToggleAcquisition();
    QCOMPARE(h.Take(), (QStringList{"acq:on", "acq:off", "record:SavePending"}));
    h.session.RecordClick(); // port closed again
    QCOMPARE(h.session.Record(), RecordState::Parked);

    // With the port open a click begins a new log and saves the parked one.
    QVERIFY(h.Open());
    h.clock.nowMs += 1000; // another name
    h.session.RecordClick();
    QCOMPARE(h.session.Record(), RecordState::Filling);
    QCOMPARE(Files(folder.path(), "*.xlsx").size(), 1);
    QCOMPARE(Journals(folder.path()).size(), 1);
}

void TestSessionPortRecord::chosenLogName() {
    QTemporaryDir folder;
    Harness h;
    h.session.StartUp(folder.path());
    for (const char* bad : {"../escape", "sub/name", ".", "..", "a\\b"}) {
        QVERIFY2(!h.session.BeginLog(bad), bad);
    }
    QCOMPARE(h.session.Record(), RecordState::Off);
    QVERIFY(h.Take().isEmpty());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             loadpanel::log::WorkbookLog(folder.path().toStdString()).BeginLog(0, "../x"));

    QVERIFY(h.session.BeginLog("cell-7 discharge"));
    h.session.SaveLog();
    QCOMPARE(Files(folder.path(), "*.xlsx"), QStringList{"cell-7 discharge.xlsx"});
    QCOMPARE(h.session.Record(), RecordState::Off);
}

void TestSessionPortRecord::shutDownSavesAnActiveLog() {
    QTemporaryDir folder;
    Harness h;
    h.session.StartUp(folder.path());
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    h.session.RecordClick();
    QVERIFY(h.Fire("Timer2"));
    QCOMPARE(h.session.ShutDown(), std::string());
    for (const char* name : {"Timer1", "Timer2", "Timer3"}) {
        QVERIFY(!h.Timer(name)->isActive());
    }
    QCOMPARE(Files(folder.path(), "*.xlsx").size(), 1);
    QVERIFY(Journals(folder.path()).isEmpty());
}

// 65534 readings: the first workbook is full after 65533 and the next begins; the log's one data file, named
// after its first workbook, takes every reading. On tmpfs where there is one, as the rows are synced.
void TestSessionPortRecord::dataFileGoesOnThroughTheRollover() {
    QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/loadpanel-XXXXXX")
                                                                   : QString());
    QStringList events;
    FakeClock clock(events);
    Recorder recorder(clock);
    recorder.SetFolder(folder.path());
    QVERIFY(recorder.BeginLog());
    const QString first = QString::fromStdString(recorder.Log()->LogFileName());
    Reading reading;
    reading.aiShow.fill("1.000A");
    constexpr std::size_t kReadings = 65534;
    for (std::size_t i = 0; i < kReadings; ++i) {
        Measurement m;
        m.acceptedMs = clock.nowMs;
        m.voltage10mV = static_cast<std::uint16_t>(i % 4000);
        recorder.Append(reading, m, i == 0 ? kEventOutputOn : kEventNone);
        clock.nowMs += 500;
    }
    QVERIFY(QString::fromStdString(recorder.Log()->LogFileName()) != first); // the second workbook
    recorder.SaveLog();
    QCOMPARE(Files(folder.path(), "*.xlsx").size(), 2);
    QCOMPARE(Files(folder.path(), "*.data.csv"), QStringList{first + ".data.csv"});
    std::vector<Measurement> rows;
    std::string error;
    QVERIFY2(loadpanel::log::ReadDataFile(QDir(folder.path()).filePath(first + ".data.csv").toStdString(), rows, error),
             error.c_str());
    QCOMPARE(rows.size(), kReadings);
    QCOMPARE(rows.back().voltage10mV, static_cast<std::uint16_t>((kReadings - 1) % 4000));
}

QTEST_GUILESS_MAIN(TestSessionPortRecord)
#include "tst_session_port_record.moc"
