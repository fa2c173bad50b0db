// Unusable texts in the window's editable boxes and lists: each gets a clear reaction, and nothing reaches
// the module that the operator did not ask for.
#include "registers.h"
#include "requests.h"
#include "transcript.h"
#include "window_fixture.h"

#include <QSerialPort>
#include <QTest>
#include <QTimer>

using loadpanel::protocol::AddressChangeRequest;
using loadpanel::protocol::Frame;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::RegSetCurrent;
using loadpanel::protocol::RegSetPower;
using loadpanel::protocol::RegSetVoltage;
using loadpanel::protocol::TranscriptOf;

namespace {

const QString kOk = QStringLiteral("通讯数据正常！");
const QString kError = QStringLiteral("通讯数据错误！");
const QString kBadParameter = QStringLiteral("参数设置错误！");
constexpr int kTimeoutMs = 10000;

QString Transcript(const Frame& frame) {
    return QString::fromStdString(TranscriptOf(frame));
}

QStringList Presets(WindowFixture& f) {
    return {f.Box("Text3")->text(), f.Box("Text4")->text(), f.Box("Text5")->text()};
}

// Nothing went out and no reply check is pending.
void ExpectNothingSent(WindowFixture& f) {
    QVERIFY(!f.Find<QTimer>("Timer1")->isActive());
    QVERIFY(f.Box("Text1_0")->text().isEmpty());
    QTest::qWait(300);
    QCOMPARE(f.RequestCount(), std::size_t{0});
}

} // namespace

class TestConsoleInput : public QObject {
    Q_OBJECT

private slots:
    void presetTexts_data();
    void presetTexts();
    void addressTexts_data();
    void addressTexts();
    void hostBaudTexts_data();
    void hostBaudTexts();
};

void TestConsoleInput::presetTexts_data() {
    QTest::addColumn<int>("box"); // 0 Text3 (current), 1 Text4 (cut-off voltage), 2 Text5 (power limit)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // empty: refused
    QTest::addColumn<int>("word");      // what the module's register holds afterwards
    QTest::newRow("current 00000") << 0 << "00000"
                                   << "0.010" << 10;
    QTest::newRow("current 0") << 0 << "0"
                               << "0.010" << 10;
    QTest::newRow("current just above the floor") << 0 << "0.011"
                                                  << "0.011" << 11;
    QTest::newRow("current 5, the ceiling") << 0 << "5"
                                            << "5.000" << 5000;
    QTest::newRow("current 5.001") << 0 << "5.001"
                                   << "5.000" << 5000;
    QTest::newRow("current 99999") << 0 << "99999"
                                   << "5.000" << 5000;
    QTest::newRow("current 1.") << 0 << "1."
                                << "1.000" << 1000;
    QTest::newRow("voltage 00000") << 1 << "00000"
                                   << "0.10" << 10;
    QTest::newRow("voltage 0.11") << 1 << "0.11"
                                  << "0.11" << 11;
    QTest::newRow("voltage 30.01") << 1 << "30.01"
                                   << "30.00" << 3000;
    QTest::newRow("voltage 99999") << 1 << "99999"
                                   << "30.00" << 3000;
    QTest::newRow("power 0") << 2 << "0"
                             << "1.00" << 100;
    QTest::newRow("power 1.01") << 2 << "1.01"
                                << "1.01" << 101;
    QTest::newRow("power 29.99") << 2 << "29.99"
                                 << "29.99" << 2999;
    QTest::newRow("power 99999") << 2 << "99999"
                                 << "30.00" << 3000;
    QTest::newRow("current two points") << 0 << "1..5"
                                        << "" << 0;
    QTest::newRow("voltage two points") << 1 << ".."
                                        << "" << 0;
    QTest::newRow("power lone point") << 2 << "."
                                      << "" << 0;
    QTest::newRow("power trailing points") << 2 << "25.."
                                           << "" << 0;
}

// The real Set button with one box typed and the others as opening left them (2.000, 2.70, 25.00).
void TestConsoleInput::presetTexts() {
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, word);
    const char* const boxes[] = {"Text3", "Text4", "Text5"};
    const int registers[] = {RegSetCurrent, RegSetVoltage, RegSetPower};
    const int openingWords[] = {2000, 270, 2500};
    WindowFixture f;
    f.Sim().SetModelFrozen(true);
    const auto before = f.Sim().Registers();
    QVERIFY(f.OpenPort());
    f.Box(boxes[box])->setText(typed);
    QCOMPARE(f.Box(boxes[box])->text(), typed);
    const QStringList typedBoxes = Presets(f);
    f.Click("Command2");

    if (shown.isEmpty()) {
        QCOMPARE(f.Messages().Texts(), QStringList{kBadParameter});
        QCOMPARE(Presets(f), typedBoxes); // left for the operator to mend
        ExpectNothingSent(f);
        QVERIFY(f.Sim().Registers() == before);
        return;
    }
    QCOMPARE(f.Box(boxes[box])->text(), shown);
    QVERIFY(f.WaitForStatus(kOk, kTimeoutMs));
    const auto after = f.Sim().Registers();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(after[std::size_t(registers[i])]), i == box ? word : openingWords[i]);
    }
    QVERIFY(f.Messages().Texts().isEmpty());
}

void TestConsoleInput::addressTexts_data() {
    QTest::addColumn<QString>("sender");  // read, poll or address change
    QTest::addColumn<QString>("text");    // in the sender's address list
    QTest::addColumn<QString>("message"); // the box shown; empty: none
    QTest::addColumn<QString>("sent");    // transcript of the request; empty: nothing sent
    QTest::addColumn<QString>("status");  // Message_Show after the reply check
    QTest::addColumn<int>("moduleAddress");

    const QString guard = QStringLiteral("模块地址未设置！");
    for (const char* sender : {"read", "poll", "address change"}) {
        const bool poll = QLatin1String(sender) == QLatin1String("poll");
        const bool change = QLatin1String(sender) == QLatin1String("address change");
        auto row = [&](const char* text) -> QTestData& {
            return QTest::addRow("%s, \"%s\"", sender, text)
                   << QString::fromLatin1(sender) << QString::fromLatin1(text);
        };
        row("") << (poll ? guard : kBadParameter) << QString() << QString() << 1;
        for (const char* text : {"abc", "300", "-1", "1.5", "1 2"}) {
            row(text) << kBadParameter << QString() << QString() << 1;
        }
        if (change) {
            // Address 0 is broadcast; the module refuses it and stays where it is.
            row("0") << QString() << Transcript(AddressChangeRequest(0)) << kError << 1;
            row("255") << QString() << Transcript(AddressChangeRequest(255)) << kOk << 255;
            row(" 1") << QString() << Transcript(AddressChangeRequest(1)) << kOk << 1;
        } else {
            // Nobody answers a broadcast read, nor a read for address 255.
            row("0") << QString() << Transcript(ReadBlockRequest(0)) << kError << 1;
            row("255") << QString() << Transcript(ReadBlockRequest(255)) << kError << 1;
            row(" 1") << QString() << Transcript(ReadBlockRequest(1)) << kOk << 1;
        }
    }
}

void TestConsoleInput::addressTexts() {
    QFETCH(QString, sender);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, sent);
    QFETCH(QString, status);
    QFETCH(int, moduleAddress);
    WindowFixture f;
    QVERIFY(f.OpenPort());
    const bool change = sender == QLatin1String("address change");
    f.Combo(change ? "Combo_Addr_0" : "Combo_Addr_2")->setEditText(text);
    if (sender == QLatin1String("poll")) {
        f.Click("Command_OK3");
        if (!message.isEmpty()) {
            // The first tick turns acquisition off before its one box.
            QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{message}, kTimeoutMs);
            QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
            QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
            QTest::qWait(1200);
            QCOMPARE(f.Messages().Texts().size(), 1);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !f.Status().isEmpty(); }, kTimeoutMs));
            f.Click("Command_OK3");
        }
    } else {
        f.Click(change ? "Command_OK1" : "Command3");
    }

    if (sent.isEmpty()) {
        QCOMPARE(f.Messages().Texts(), QStringList{message});
        ExpectNothingSent(f);
        QVERIFY(f.Status().isEmpty());
    } else {
        QVERIFY(f.Messages().Texts().isEmpty());
        QCOMPARE(f.Box("Text1_0")->text(), sent);
        QVERIFY(QTest::qWaitFor([&] { return !f.Status().isEmpty(); }, kTimeoutMs));
        QCOMPARE(f.Status(), status);
    }
    QCOMPARE(int(f.Sim().SlaveAddress()), moduleAddress);
}

void TestConsoleInput::hostBaudTexts_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("opens");
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-9600") << "-9600" << false;
    QTest::newRow("9600x") << "9600x" << false;
    QTest::newRow("96 00") << "96 00" << false;
    QTest::newRow("9600,E") << "9600,E" << false;
    QTest::newRow("115200") << "115200" << true;
    QTest::newRow("4800") << "4800" << true;
}

void TestConsoleInput::hostBaudTexts() {
    QFETCH(QString, baud);
    QFETCH(bool, opens);
    WindowFixture f;
    f.Combo("Combo2")->setEditText(baud);
    f.Click("Command1");
    if (opens) {
        QCOMPARE(f.Button("Command1")->text(), QStringLiteral("关闭串口"));
        QCOMPARE(f.Window().Session().Port().CommSettings, baud + QStringLiteral(",N,8,1"));
        QCOMPARE(f.ReadOnce(), kOk);
        QVERIFY(f.Messages().Texts().isEmpty());
        return;
    }
    QCOMPARE(f.Messages().Texts(), QStringList{QStringLiteral("其它错误")});
    QCOMPARE(f.Button("Command1")->text(), QStringLiteral("打开串口"));
    QCOMPARE(f.Window().Session().Port().OpenPortNo, std::int16_t{0});
    QCOMPARE(Presets(f), QStringList({"", "", ""}));
    QCOMPARE(f.Combo("Combo2")->currentText(), baud); // kept for the operator to see and mend
    // A command now meets a closed port, and the device is free for anyone.
    f.Click("Command3");
    QCOMPARE(f.Messages().Texts().last(), QStringLiteral("请先打开串口！"));
    QSerialPort other;
    other.setPortName(QString::fromStdString(f.Sim().DevicePath()));
    QVERIFY(other.open(QIODevice::ReadWrite));
    other.close();
    QCOMPARE(f.RequestCount(), std::size_t{0});

    // Mended, the port opens and reads.
    f.Combo("Combo2")->setEditText(QStringLiteral("9600"));
    QVERIFY(f.OpenPort());
    QCOMPARE(f.ReadOnce(), kOk);
}

QTEST_MAIN(TestConsoleInput)
#include "tst_console_input.moc"
