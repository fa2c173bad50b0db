// Exchanges with the simulated module through the real window: reads, writes, the poll, refusals and faults.
#include "registers.h"
#include "requests.h"
#include "transcript.h"
#include "window_fixture.h"

#include <QTest>
#include <QTimer>

using namespace loadpanel::console;
using namespace loadpanel::protocol;
using namespace loadpanel::sim;

namespace {

// The first two are status texts, compared with what ReadOnce(), WaitForStatus() and Status()
// give. The other two are expected in the list that f.Messages() records.
const QString kOk = QStringLiteral("通讯数据正常！");
const QString kError = QStringLiteral("通讯数据错误！");
const QString kBadParameter = QStringLiteral("参数设置错误！");
const QString kOpenFirst = QStringLiteral("请先打开串口！");

// Turns an expected frame into the text form of the transcript boxes, so a test compares Text1_0
// with a request built by the protocol code, not with a hand-written string.
QString Transcript(const Frame& frame) {
    return QString::fromStdString(TranscriptOf(frame));
}

// A module state with every display field set to something recognisable.
void SetKnownRegisters(SimServer& sim) {
    // Freezing comes before the first register is set: the callers compare exact readings, so the
    // values must not drift between being set here and being read.
    sim.SetModelFrozen(true);
    // Measured values last: poking any other register makes the model derive them afresh.
    const std::pair<int, std::uint16_t> values[] = {
        {RegCapacityHigh, 1}, {RegCapacityLow, 500}, {RegEnergyHigh, 0}, {RegEnergyLow, 2500}, {RegResistance, 85},
        {RegTemperature, 31}, {RegHours, 1},         {RegMinutes, 2},    {RegSeconds, 3},      {RegSetCurrent, 1500},
        {RegSetVoltage, 300}, {RegSetPower, 2000},   {RegBaudCode, 3},   {RegOutput, 1},       {RegStatus, 2},
        {RegCurrent, 1234},   {RegVoltage, 1200},    {RegPower, 500},
    };
    // Walking the array front to back is what puts current, voltage and power last. A map keyed by
    // register number would lose that order.
    for (const auto& [reg, value] : values) {
        sim.SetRegister(reg, value);
    }
}

// The window shows the output state as a colour on Label15_0: green (0, 255, 0) for on and white
// (255, 255, 255) for off.
QColor PatchColor(WindowFixture& f) {
    return f.Label("Label15_0")->palette().color(QPalette::Window);
}

} // namespace

// Each test builds its own WindowFixture, so it does not rely on the state another test left. A
// slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. Most exchanges are checked from both ends: the texts in the window and the registers
// in the simulated module.
class TestConsoleCycle : public QObject {
    Q_OBJECT

private slots:
    void readShowsEveryRegister();
    void setWritesNormalisedPresets_data();
    void setWritesNormalisedPresets();
    void setNormalisesEvenWithPortClosed();
    void outputSwitch();
    void outputSwitchWithPortClosed();
    void dataClearAndReRead();
    void dataClearWhileOutputOnOnlyReReads();
    void dataClearEnabledWhenTheModuleSwitchedOff();
    void addressChange();
    void acquisitionPollsUntilStopped();
    void clickIntoPresetStopsAcquisition();
    void typingRightAfterAPollIsKept();
    void keyboardChoiceInBaudListStopsAcquisition();
    void pollWithEmptySlaveIdStopsOnce();
    void refusals_data();
    void refusals();
};

// Puts known raw values into the module, reads once and compares the places where they should
// appear. A second read then changes only status and output, to show what a reply leaves alone.
void TestConsoleCycle::readShowsEveryRegister() {
    WindowFixture f;
    SetKnownRegisters(f.Sim());
    QVERIFY(f.OpenPort());
    QCOMPARE(f.ReadOnce(), kOk);

    QCOMPARE(f.Box("Text1_0")->text(), Transcript(ReadBlockRequest(1)));
    // Each byte takes three characters, two hex digits and a space. The reply has 3 leading bytes,
    // 0x24 = 36 data bytes for 18 registers and 2 checksum bytes: 41 bytes, so 41 * 3 = 123. In
    // the line below, 04 D2 is the first register, 4 * 256 + 210 = 1234, the current.
    QCOMPARE(f.Box("Text2")->text().size(), 123);
    QVERIFY(f.Box("Text2")->text().startsWith(QStringLiteral("01 03 24 04 D2 ")));
    // Raw values and their scales: current 1234 is in thousandths, voltage 1200 in hundredths,
    // power 500 in thousandths. The counters join two registers, high word first: capacity is 1 *
    // 65536 + 500 = 66036, shown as 66.036AH, and energy is 0 * 65536 + 2500, shown as 2.500WH.
    const std::pair<const char*, const char*> shown[] = {
        {"AI_SHOW_0", "1.234A"},  {"AI_SHOW_1", "12.00V"}, {"AI_SHOW_2", "0.500W"}, {"AI_SHOW_3", "66.036AH"},
        {"AI_SHOW_4", "2.500WH"}, {"AI_SHOW_5", "85MR"},   {"AI_SHOW_7", "31℃"},    {"Label20", " OPP"},
        {"Label17_0", "01"},      {"Label17_1", "02"},     {"Label17_2", "03"},
    };
    // The expected texts are UTF-8 because of the ℃ sign, so they must not be read as Latin-1.
    for (const auto& [name, text] : shown) {
        QCOMPARE(f.Label(name)->text(), QString::fromUtf8(text));
    }
    // The presets have their own scales: current 1500 is in thousandths, voltage 300 and power
    // 2000 in hundredths. Preset power thus differs from measured power, where 500 means 0.500W.
    QCOMPARE(f.Box("Text3")->text(), QStringLiteral("1.500"));
    QCOMPARE(f.Box("Text4")->text(), QStringLiteral("3.00"));
    QCOMPARE(f.Box("Text5")->text(), QStringLiteral("20.00"));
    QCOMPARE(f.Combo("Combo6")->currentText(), QStringLiteral("38400"));
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("ON"));
    QCOMPARE(PatchColor(f), QColor(0, 255, 0));
    QVERIFY(f.Button("Command4")->isEnabled()); // a reported output state leaves the clear button alone
    QVERIFY(!f.Find<QTimer>("Timer1")->isActive());

    // Status 3 is no known code: the label keeps what it showed.
    f.Sim().SetRegister(RegStatus, 3);
    f.Sim().SetRegister(RegOutput, 0);
    QCOMPARE(f.ReadOnce(), kOk);
    // This is still the text of status 2 from the first read, while the output change in the same
    // reply is shown. An unknown status does not keep the rest of the reply from being used.
    QCOMPARE(f.Label("Label20")->text(), QStringLiteral(" OPP"));
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("OFF"));
    QCOMPARE(PatchColor(f), QColor(255, 255, 255));
    QVERIFY(f.Messages().Texts().isEmpty());
}

// Two rows, to show the boxes and Combo6 reach the session and the module; the full table is the session's.
void TestConsoleCycle::setWritesNormalisedPresets_data() {
    QTest::addColumn<QStringList>("typed");    // Text3, Text4, Text5, Combo6
    QTest::addColumn<QStringList>("shown");    // Text3, Text4, Text5 afterwards
    QTest::addColumn<QList<int>>("registers"); // 13..16 in the module
    // An empty box takes its default, which is also written to the module: 2.000 becomes 2000,
    // 2.70 becomes 270 and 25.00 becomes 2500. The rate 9600 is sent as code 1.
    QTest::newRow("all empty: defaults") << QStringList{"", "", "", "9600"} << QStringList{"2.000", "2.70", "25.00"}
                                         << QList<int>{2000, 270, 2500, 1};
    // Values outside the range move to the nearest limit instead of being refused: 0.005 rises to
    // 0.010 and is sent as 10, 99 drops to 30.00 and is sent as 3000, 0.5 rises to 1.00 and is
    // sent as 100.
    QTest::newRow("below and above the limits")
        << QStringList{"0.005", "99", "0.5", "19200"} << QStringList{"0.010", "30.00", "1.00"}
        << QList<int>{10, 3000, 100, 2};
}

void TestConsoleCycle::setWritesNormalisedPresets() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, registers);
    WindowFixture f;
    f.Sim().SetModelFrozen(true);
    QVERIFY(f.OpenPort());
    f.Box("Text3")->setText(typed[0]);
    f.Box("Text4")->setText(typed[1]);
    f.Box("Text5")->setText(typed[2]);
    f.Combo("Combo6")->setEditText(typed[3]);
    f.Click("Command2");
    // The boxes are compared before waiting for the reply, so they must hold the corrected values
    // as soon as the click returns.
    QCOMPARE(f.Box("Text3")->text(), shown[0]);
    QCOMPARE(f.Box("Text4")->text(), shown[1]);
    QCOMPARE(f.Box("Text5")->text(), shown[2]);
    QVERIFY(f.WaitForStatus(kOk));
    const auto regs = f.Sim().Registers();
    QCOMPARE(int(regs[RegSetCurrent]), registers[0]);
    QCOMPARE(int(regs[RegSetVoltage]), registers[1]);
    QCOMPARE(int(regs[RegSetPower]), registers[2]);
    QCOMPARE(int(regs[RegBaudCode]), registers[3]);
    // The preset write carries the output state too. The output was never switched on here, so
    // setting presets must not switch it on.
    QCOMPARE(int(regs[RegOutput]), 0);
    QVERIFY(f.Messages().Texts().isEmpty());
}

// The boxes are corrected before the port is checked, so a refused set still changes them. Text5
// is not filled here and ends at its default of 25.00. No request may reach the module.
void TestConsoleCycle::setNormalisesEvenWithPortClosed() {
    WindowFixture f;
    f.Box("Text3")->setText(QStringLiteral("0.005"));
    f.Box("Text4")->setText(QStringLiteral("99"));
    f.Click("Command2");
    QCOMPARE(f.Messages().Texts(), QStringList{kOpenFirst});
    QCOMPARE(f.Box("Text3")->text(), QStringLiteral("0.010"));
    QCOMPARE(f.Box("Text4")->text(), QStringLiteral("30.00"));
    QCOMPARE(f.Box("Text5")->text(), QStringLiteral("25.00"));
    QCOMPARE(f.RequestCount(), std::size_t{0});
}

void TestConsoleCycle::outputSwitch() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command5");
    // Caption, colour and clear button are checked before the wait for a reply: they follow the
    // click itself. Only the module's register needs the exchange to be over.
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("ON"));
    QCOMPARE(PatchColor(f), QColor(0, 255, 0));
    QVERIFY(!f.Button("Command4")->isEnabled());
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(OutputSwitchRequest(1, 1)));
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().Registers()[RegOutput]), 1);

    // The preset write carries the output state last set.
    f.Click("Command2");
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().Registers()[RegOutput]), 1);

    f.Click("Command5");
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("OFF"));
    QCOMPARE(PatchColor(f), QColor(255, 255, 255));
    QVERIFY(f.Button("Command4")->isEnabled());
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().Registers()[RegOutput]), 0);
}

// The switch toggles in the window even when nothing can be sent. Each of the two clicks gives its
// own message, so the expected list holds the same text twice.
void TestConsoleCycle::outputSwitchWithPortClosed() {
    WindowFixture f;
    f.Click("Command5");
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("ON"));
    f.Click("Command5");
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("OFF"));
    QCOMPARE(f.Messages().Texts(), QStringList({kOpenFirst, kOpenFirst}));
    QCOMPARE(f.RequestCount(), std::size_t{0});
}

void TestConsoleCycle::dataClearAndReRead() {
    WindowFixture f;
    SetKnownRegisters(f.Sim());
    // SetKnownRegisters() leaves the output on, and with the output on a clear is not sent. It has
    // to be off before the first read, from which the window learns the state.
    f.Sim().SetRegister(RegOutput, 0);
    QVERIFY(f.OpenPort());
    QCOMPARE(f.ReadOnce(), kOk);
    QCOMPARE(f.Label("AI_SHOW_3")->text(), QStringLiteral("66.036AH"));

    f.Click("Command4");
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(DataClearRequest(1)));
    // Timer3 runs between the clear and the read that follows it. It is checked at once after the
    // click, since it stops when that read is made.
    QVERIFY(f.Find<QTimer>("Timer3")->isActive());
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().Registers()[RegCapacityLow]), 0);
    // One second later the window reads again and shows the cleared counters.
    QTRY_COMPARE_WITH_TIMEOUT(f.Label("AI_SHOW_3")->text(), QStringLiteral("0.000AH"), 5000);
    QCOMPARE(f.Label("AI_SHOW_4")->text(), QStringLiteral("0.000WH"));
    QCOMPARE(f.Label("Label17_2")->text(), QStringLiteral("00"));
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(ReadBlockRequest(1)));
    QVERIFY(!f.Find<QTimer>("Timer3")->isActive());
    // Exactly three requests: the first read, the clear and the read after it. A higher count
    // would mean that the delayed read repeats.
    QCOMPARE(f.RequestCount(), std::size_t{3});
}

void TestConsoleCycle::dataClearWhileOutputOnOnlyReReads() {
    WindowFixture f;
    SetKnownRegisters(f.Sim()); // output on
    QVERIFY(f.OpenPort());
    QCOMPARE(f.ReadOnce(), kOk);
    // Both texts are kept because an unsent clear must leave them untouched. Right after the click
    // they are compared with these copies, before the delayed read can replace them.
    const QString sent = f.Box("Text1_0")->text();
    const QString received = f.Box("Text2")->text();
    QVERIFY(f.Button("Command4")->isEnabled());

    f.Click("Command4");
    // Nothing is sent; the transcript boxes keep the read's texts.
    QCOMPARE(f.Box("Text1_0")->text(), sent);
    QCOMPARE(f.Box("Text2")->text(), received);
    // The request count rises when the module gets the read, before the window has handled the
    // reply. The second wait, for Timer1 to stop, makes sure the reply check is over before the
    // status is compared.
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() >= 2; }, 5000)); // the re-read
    QVERIFY(QTest::qWaitFor([&] { return !f.Find<QTimer>("Timer1")->isActive(); }, 5000));
    QCOMPARE(f.Status(), kOk);
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(ReadBlockRequest(1)));
    QCOMPARE(f.RequestCount(), std::size_t{2});
    QCOMPARE(int(f.Sim().Registers()[RegCapacityLow]), 500);
    QVERIFY(f.Messages().Texts().isEmpty());
}

// A protection trip turns the output off in the module; the reply that says so enables the clear button again.
void TestConsoleCycle::dataClearEnabledWhenTheModuleSwitchedOff() {
    WindowFixture f;
    SetKnownRegisters(f.Sim());
    QVERIFY(f.OpenPort());
    // Switching on by the button disables Command4, whereas a reply that reports the output as on
    // leaves it as it is. The click is needed to start from a disabled button.
    f.Click("Command5");
    QVERIFY(f.WaitForStatus(kOk));
    QVERIFY(!f.Button("Command4")->isEnabled());
    QCOMPARE(f.ReadOnce(), kOk); // output on: the button is left as it is
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("ON"));
    QVERIFY(!f.Button("Command4")->isEnabled());

    f.Sim().SetRegister(RegStatus, 1); // UVLO
    f.Sim().SetRegister(RegOutput, 0);
    QCOMPARE(f.ReadOnce(), kOk);
    QCOMPARE(f.Button("Command5")->text(), QStringLiteral("OFF"));
    QVERIFY(f.Button("Command4")->isEnabled());
    f.Click("Command4");
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(DataClearRequest(1)));
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().Registers()[RegCapacityLow]), 0);
    QVERIFY(f.Messages().Texts().isEmpty());
}

void TestConsoleCycle::addressChange() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    // Combo_Addr_0 holds the new address to give to the module, Combo_Addr_2 the Slave ID that
    // requests are sent to. Changing the first does not change the second, so the next read still
    // goes to address 1 and fails until 7 is chosen there.
    f.Combo("Combo_Addr_0")->setEditText(QStringLiteral("7"));
    f.Click("Command_OK1");
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(AddressChangeRequest(7)));
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(int(f.Sim().SlaveAddress()), 7);

    // The old Slave ID no longer answers; the new one does once chosen.
    QCOMPARE(f.ReadOnce(), kError);
    f.Combo("Combo_Addr_2")->setEditText(QStringLiteral("7"));
    QCOMPARE(f.ReadOnce(), kOk);
    QCOMPARE(f.Box("Text1_0")->text(), Transcript(ReadBlockRequest(7)));
}

void TestConsoleCycle::acquisitionPollsUntilStopped() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("停 止"));
    QVERIFY(f.Find<QTimer>("Timer2")->isActive());
    // Several requests prove that the poll repeats: a single click on the button would account for
    // only one.
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() >= 4; }, 10000));
    QVERIFY(f.WaitForStatus(kOk));
    QCOMPARE(f.Box("Text2")->text().size(), 123);

    f.Click("Command_OK3");
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    const std::size_t stoppedAt = f.RequestCount();
    // The wait is longer than the time between two polls, so a timer left running would raise the
    // count.
    QTest::qWait(1200);
    QCOMPARE(f.RequestCount(), stoppedAt);
    QVERIFY(f.Messages().Texts().isEmpty());
}

void TestConsoleCycle::clickIntoPresetStopsAcquisition() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    for (const char* name : {"Text3", "Text4", "Text5", "Combo6"}) {
        f.Click("Command_OK3");
        QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("停 止"));
        QWidget* target = f.Find<QWidget>(name);
        // An editable combo box holds a line edit that covers its text area and gets the mouse
        // clicks there, so the click has to go to that inner widget.
        if (auto* combo = qobject_cast<QComboBox*>(target)) {
            target = combo->lineEdit();
        }
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
        QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    }
}

// The poll sent just before the click is still answered; its reply must not overwrite what is typed.
void TestConsoleCycle::typingRightAfterAPollIsKept() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    QVERIFY(f.WaitForStatus(kOk));
    auto* replyCheck = f.Find<QTimer>("Timer1");
    // Timer1 is active while a reply is awaited. Clicking in that window of time gives the case
    // wanted here: the poll is stopped, but one reply is still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(replyCheck->isActive(), 2000); // the next poll is out
    QLineEdit* box = f.Box("Text3");
    QTest::mouseClick(box, Qt::LeftButton);
    // Selecting first makes the typed characters replace the old preset; otherwise 4.5 would be
    // inserted into it.
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4.5"));
    QTRY_VERIFY_WITH_TIMEOUT(!replyCheck->isActive(), 2000);
    QCOMPARE(f.Status(), kOk); // the reply came and was shown
    QCOMPARE(box->text(), QStringLiteral("4.5"));
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
}

void TestConsoleCycle::keyboardChoiceInBaudListStopsAcquisition() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    QVERIFY(f.WaitForStatus(kOk));
    QVERIFY(!f.Find<QTimer>("Timer1")->isActive()); // no reply check pending that could put the old value back
    QComboBox* combo = f.Combo("Combo6");
    // The arrow key picks another entry without any mouse click, so stopping the poll cannot
    // depend on clicks alone.
    QTest::keyClick(combo, Qt::Key_Down);
    const QString chosen = combo->currentText();
    QVERIFY(chosen != QStringLiteral("9600")); // what the module's replies show
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    QTest::qWait(700); // beyond the next poll's time
    QCOMPARE(combo->currentText(), chosen);
}

void TestConsoleCycle::pollWithEmptySlaveIdStopsOnce() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Combo("Combo_Addr_2")->setEditText(QString());
    f.Click("Command_OK3");
    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("模块地址未设置！")}, 5000);
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    // More polls would fall due in this time. The message must stay single, as a poll that kept
    // running would raise it again and again.
    QTest::qWait(1200);
    QCOMPARE(f.Messages().Texts().size(), 1);
    QCOMPARE(f.RequestCount(), std::size_t{0});
}

// One row for each button and each list or box a refusal reads; the full tables are the session's.
void TestConsoleCycle::refusals_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("control"); // a box or list to fill before clicking
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    // An empty control name means that nothing is filled in before the click. These first rows
    // leave the port closed and differ only in the button.
    QTest::newRow("read, port closed") << false << ""
                                       << ""
                                       << "Command3" << kOpenFirst;
    QTest::newRow("set, port closed") << false << ""
                                      << ""
                                      << "Command2" << kOpenFirst;
    QTest::newRow("address change, port closed") << false << ""
                                                 << ""
                                                 << "Command_OK1" << kOpenFirst;
    QTest::newRow("clear, port closed") << false << ""
                                        << ""
                                        << "Command4" << kOpenFirst;
    QTest::newRow("read, Slave ID abc") << true << "Combo_Addr_2"
                                        << "abc"
                                        << "Command3" << kBadParameter;
    // 256 is one more than a byte can hold, the largest being 255.
    QTest::newRow("new address 256") << true << "Combo_Addr_0"
                                     << "256"
                                     << "Command_OK1" << kBadParameter;
    QTest::newRow("set, two points") << true << "Text4"
                                     << "1.2."
                                     << "Command2" << kBadParameter;
}

void TestConsoleCycle::refusals() {
    QFETCH(bool, open);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, message);
    WindowFixture f;
    if (open) {
        QVERIFY(f.OpenPort());
    }
    if (!control.isEmpty()) {
        // The temporary byte array lives until the end of the full expression, so the pointer from
        // constData() is valid during the call but must not be stored.
        QWidget* target = f.Find<QWidget>(control.toLatin1().constData());
        if (auto* combo = qobject_cast<QComboBox*>(target)) {
            combo->setEditText(text);
        } else {
            qobject_cast<QLineEdit*>(target)->setText(text);
        }
    }
    const QStringList presetsBefore{f.Box("Text3")->text(), f.Box("Text4")->text(), f.Box("Text5")->text()};
    f.Click(button.toLatin1().constData());
    QCOMPARE(f.Messages().Texts(), QStringList{message});
    QVERIFY(!f.Find<QTimer>("Timer1")->isActive());
    QVERIFY(f.Box("Text1_0")->text().isEmpty());
    // Only a bad preset has to leave all three boxes as they were. A set refused because the port
    // is closed does correct them, so that row is left out of this comparison.
    if (message == kBadParameter && control.startsWith(QLatin1String("Text"))) {
        const QStringList presetsAfter{f.Box("Text3")->text(), f.Box("Text4")->text(), f.Box("Text5")->text()};
        QCOMPARE(presetsAfter, presetsBefore);
    }
    // Gives a request sent by mistake time to reach the module before the count is checked.
    QTest::qWait(300);
    QCOMPARE(f.RequestCount(), std::size_t{0});
    QVERIFY(f.Status().isEmpty());
}

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConsoleCycle)
#include "tst_console_cycle.moc"
