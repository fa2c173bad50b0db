// The full tables of what the operator may type, through the session into a simulated module: the presets with
// their defaults, limits and patterns, the preset pattern itself, and the address lists' texts for every sender
// that reads them. The window tests keep one row of each, to show the window's texts reach the session.
#include "presets.h"
#include "registers.h"
#include "requests.h"
#include "session_harness.h"
#include "session_texts.h"
#include "transcript.h"

#include <QTest>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;
using namespace loadpanel::protocol;

namespace {

const QString kBad = QString::fromUtf8(kBadParameter);

std::array<std::uint16_t, 4> PresetRegisters(const ModuleModel& model) {
    return {model.Read(RegSetCurrent), model.Read(RegSetVoltage), model.Read(RegSetPower), model.Read(RegBaudCode)};
}

} // namespace

class TestSessionInput : public QObject {
    Q_OBJECT

private slots:
    void presets_data();
    void presets();
    void baudTextNotInTheListKeepsTheCode();
    void formatPreset_data();
    void formatPreset();
    void addresses_data();
    void addresses();
};

void TestSessionInput::presets_data() {
    QTest::addColumn<QStringList>("typed");    // Text3, Text4, Text5, Combo6
    QTest::addColumn<QStringList>("shown");    // the boxes afterwards; empty: refused, the boxes as typed
    QTest::addColumn<QList<int>>("registers"); // 13..16 in the module
    auto row = [](const char* name, QStringList typed, QStringList shown, QList<int> registers) {
        QTest::newRow(name) << typed << shown << registers;
    };
    const auto refused = [&row](const char* name, QStringList typed) { row(name, typed, {}, {}); };
    row("all empty: the defaults", {"", "", "", "9600"}, {"2.000", "2.70", "25.00"}, {2000, 270, 2500, 1});
    row("below and above the limits", {"0.005", "99", "0.5", "19200"}, {"0.010", "30.00", "1.00"}, {10, 3000, 100, 2});
    row("on the lower limits", {"0.01", "1", "30", "115200"}, {"0.010", "1.00", "30.00"}, {10, 100, 3000, 5});
    row("current above, voltage on its floor", {"7", "0.1", "45", "4800"}, {"5.000", "0.10", "30.00"},
        {5000, 10, 3000, 0});
    row("patterns", {"2.5", "12", "1.5", "57600"}, {"2.500", "12.00", "1.50"}, {2500, 1200, 150, 4});
    row("points at either end", {".5", "5.", "10", "38400"}, {"0.500", "5.00", "10.00"}, {500, 500, 1000, 3});
    row("tops themselves", {"5", "30", "30", "9600"}, {"5.000", "30.00", "30.00"}, {5000, 3000, 3000, 1});
    row("just above the floors", {"0.011", "0.11", "1.01", "9600"}, {"0.011", "0.11", "1.01"}, {11, 11, 101, 1});
    row("zeros", {"0", "0", "0", "9600"}, {"0.010", "0.10", "1.00"}, {10, 10, 100, 1});
    row("five zeros", {"00000", "00000", "29.99", "9600"}, {"0.010", "0.10", "29.99"}, {10, 10, 2999, 1});
    row("just over the tops", {"5.001", "30.01", "30.01", "9600"}, {"5.000", "30.00", "30.00"}, {5000, 3000, 3000, 1});
    row("far over the tops", {"99999", "99999", "99999", "9600"}, {"5.000", "30.00", "30.00"}, {5000, 3000, 3000, 1});
    // The box shows the pattern; the value sent keeps every digit typed, and its word rounds ties to even.
    row("more digits than the pattern", {"1.2345", "2.705", "1.004", "9600"}, {"1.235", "2.71", "1.00"},
        {1234, 270, 100, 1});
    refused("current with two points", {"1..5", "2.70", "25.00", "9600"});
    refused("voltage of points only", {"2.000", "..", "25.00", "9600"});
    refused("power a lone point", {"2.000", "2.70", ".", "9600"});
    refused("power with trailing points", {"2.000", "2.70", "25..", "9600"});
    refused("a pasted sign", {"2", "3", "-1", "9600"});
    refused("a pasted letter", {"2e1", "3", "25", "9600"});
}

void TestSessionInput::presets() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, registers);
    Harness h;
    QVERIFY(h.Open());
    const auto before = PresetRegisters(h.link->model);
    h.session.WritePresets(PresetTexts{typed[0], typed[1], typed[2]}, typed[3]);
    const QStringList events = h.Take();
    if (shown.isEmpty()) {
        QCOMPARE(events.last(), "refused:Set:" + kBad);
        QVERIFY(!events.join(QLatin1Char('|')).contains(QLatin1String("presets:"))); // left for the operator to mend
        QVERIFY(h.link->sent.empty());
        QCOMPARE(PresetRegisters(h.link->model), before);
        return;
    }
    QVERIFY(events.contains(QStringLiteral("presets:%1|%2|%3").arg(shown[0], shown[1], shown[2])));
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().last(), QStringLiteral("checked:Set:") + ReplyVerdictText(ReplyVerdict::Accepted));
    const auto after = PresetRegisters(h.link->model);
    QCOMPARE((QList<int>{after[0], after[1], after[2], after[3]}), registers);
}

void TestSessionInput::baudTextNotInTheListKeepsTheCode() {
    Harness h;
    QVERIFY(h.Open());
    h.session.WritePresets(PresetTexts{}, QStringLiteral("19200"));
    QCOMPARE(h.session.Values().BaudIndex, std::int16_t{2});
    for (const char* text : {"1200", "", "19200x"}) {
        h.session.WritePresets(PresetTexts{}, QString::fromLatin1(text));
        QCOMPARE(h.session.Values().BaudIndex, std::int16_t{2});
    }
    QCOMPARE(h.link->sent.back(), PresetBlockWrite(1, 2000, 270, 2500, 2, 0));
}

void TestSessionInput::formatPreset_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << "12" << 2 << "12.00";
    QTest::newRow("leading point") << ".5" << 3 << "0.500";
    QTest::newRow("trailing point") << "5." << 2 << "5.00";
    QTest::newRow("rounds half up") << "1.235" << 2 << "1.24";
    QTest::newRow("rounds down") << "1.234" << 2 << "1.23";
    QTest::newRow("carries") << "9.995" << 2 << "10.00";
    QTest::newRow("leading zeros") << "007.5" << 2 << "7.50";
    QTest::newRow("zero") << "0" << 3 << "0.000";
    QTest::newRow("no decimals") << "2.5" << 0 << "3";
}

void TestSessionInput::formatPreset() {
    QFETCH(QString, number);
    QFETCH(int, decimals);
    QTEST(FormatPreset(number, decimals), "text");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FormatPreset(QStringLiteral("1.2."), 2));
}

// Each sender that takes an address, with each kind of text in its list: refused with its message, or sent
// with the address named, and what the module then makes of it.
void TestSessionInput::addresses_data() {
    QTest::addColumn<int>("sender"); // 0 read, 1 poll, 2 address change
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: sent
    QTest::addColumn<int>("address");     // in the frame sent
    QTest::addColumn<bool>("accepted");   // the module's reply
    QTest::addColumn<int>("moduleAddress");
    const char* const senders[] = {"read", "poll", "address change"};
    for (int sender = 0; sender < 3; ++sender) {
        const bool change = sender == 2;
        auto row = [&](const char* text) -> QTestData& {
            return QTest::addRow("%s, \"%s\"", senders[sender], text) << sender << QString::fromLatin1(text);
        };
        row("") << (sender == 1 ? QString::fromUtf8(kAddressNotSet) : kBad) << 0 << false << 1;
        for (const char* text : {"abc", "256", "300", "-1", "+1", "1.5", "1 2", " ", "0001"}) {
            row(text) << kBad << 0 << false << 1;
        }
        // Address 0 is broadcast: nobody answers a read, and the module refuses 0 as its address.
        row("0") << QString() << 0 << false << 1;
        row(" 7 ") << QString() << 7 << change << (change ? 7 : 1);
        row("007") << QString() << 7 << change << (change ? 7 : 1);
        row("255") << QString() << 255 << change << (change ? 255 : 1);
        row(" 1") << QString() << 1 << true << 1;
    }
}

void TestSessionInput::addresses() {
    QFETCH(int, sender);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, address);
    QFETCH(bool, accepted);
    QFETCH(int, moduleAddress);
    Harness h;
    QVERIFY(h.Open());
    const auto byte = static_cast<std::uint8_t>(address);
    Frame expected;
    switch (sender) {
    case 0:
        h.session.SetSlaveIdText(text);
        h.session.ReadOnce();
        expected = ReadBlockRequest(byte);
        break;
    case 1:
        h.session.SetSlaveIdText(text);
        h.session.StartAcquisition();
        QVERIFY(h.Fire("Timer2"));
        expected = ReadBlockRequest(byte);
        break;
    default:
        h.session.SetSlaveIdText(QString()); // the address change reads only its own list
        h.session.ChangeAddress(text);
        expected = AddressChangeRequest(byte);
        break;
    }
    const QStringList events = h.Take();
    if (!message.isEmpty()) {
        QVERIFY(events.contains("message:" + message));
        QVERIFY(h.link->sent.empty());
        QVERIFY(!h.Timer("Timer1")->isActive());
        QCOMPARE(h.session.Acquiring(), false);
        return;
    }
    QCOMPARE(h.link->sent, std::vector<Frame>{expected});
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().contains(QStringLiteral("status:") + QString::fromUtf8(kReplyGood)), accepted);
    QCOMPARE(int(h.link->slave.Address()), moduleAddress);
}

QTEST_GUILESS_MAIN(TestSessionInput)
#include "tst_session_input.moc"
