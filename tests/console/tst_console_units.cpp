// The window's pure helpers: preset normalisation, preset patterns, address texts and typed characters.
#include "address_text.h"
#include "preset_key_filter.h"
#include "presets.h"

#include <QTest>

using namespace loadpanel::session;

class TestConsoleUnits : public QObject {
    Q_OBJECT

private slots:
    void normalisePresets_data();
    void normalisePresets();
    void formatPreset_data();
    void formatPreset();
    void addressOf_data();
    void addressOf();
    void leadingNumber_data();
    void leadingNumber();
    void typedTextAllowed_data();
    void typedTextAllowed();
};

void TestConsoleUnits::normalisePresets_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QList<double>>("scaled");
    QTest::newRow("empty: defaults") << QStringList{"", "", ""} << true << QStringList{"2.000", "2.70", "25.00"}
                                     << QList<double>{2000, 270, 2500};
    QTest::newRow("under current floor") << QStringList{"0.005", "2.7", "25"} << true
                                         << QStringList{"0.010", "2.70", "25.00"} << QList<double>{10, 270, 2500};
    QTest::newRow("on current floor") << QStringList{"0.01", "2.7", "25"} << true
                                      << QStringList{"0.010", "2.70", "25.00"} << QList<double>{10, 270, 2500};
    QTest::newRow("over the tops") << QStringList{"5.001", "99", "30.01"} << true
                                   << QStringList{"5.000", "30.00", "30.00"} << QList<double>{5000, 3000, 3000};
    QTest::newRow("tops themselves") << QStringList{"5", "30", "30"} << true << QStringList{"5.000", "30.00", "30.00"}
                                     << QList<double>{5000, 3000, 3000};
    QTest::newRow("voltage and power floors")
        << QStringList{"1", "0.1", "1"} << true << QStringList{"1.000", "0.10", "1.00"} << QList<double>{1000, 10, 100};
    QTest::newRow("just above floors") << QStringList{"0.011", "0.11", "1.01"} << true
                                       << QStringList{"0.011", "0.11", "1.01"} << QList<double>{11, 11, 101};
    QTest::newRow("zeros") << QStringList{"0", "0", "0"} << true << QStringList{"0.010", "0.10", "1.00"}
                           << QList<double>{10, 10, 100};
    QTest::newRow("voltage 1 stays") << QStringList{"2", "1", "25"} << true << QStringList{"2.000", "1.00", "25.00"}
                                     << QList<double>{2000, 100, 2500};
    QTest::newRow("lone point") << QStringList{".", "2", "25"} << false << QStringList{".", "2", "25"}
                                << QList<double>{};
    QTest::newRow("two points") << QStringList{"", "1.2.", ""} << false << QStringList{"", "1.2.", ""}
                                << QList<double>{};
    QTest::newRow("pasted sign") << QStringList{"2", "3", "-1"} << false << QStringList{"2", "3", "-1"}
                                 << QList<double>{};
}

void TestConsoleUnits::normalisePresets() {
    QFETCH(QStringList, boxes);
    QFETCH(bool, ok);
    QFETCH(QStringList, shown);
    QFETCH(QList<double>, scaled);
    const PresetResult result = NormalisePresets({boxes[0], boxes[1], boxes[2]});
    QCOMPARE(result.ok, ok);
    QCOMPARE((QStringList{result.boxes.current, result.boxes.voltage, result.boxes.power}), shown);
    if (ok) {
        QCOMPARE(qRound(result.setCurrent), qRound(scaled[0]));
        QCOMPARE(qRound(result.setVoltage), qRound(scaled[1]));
        QCOMPARE(qRound(result.setPower), qRound(scaled[2]));
    }
}

void TestConsoleUnits::formatPreset_data() {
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

void TestConsoleUnits::formatPreset() {
    QFETCH(QString, number);
    QFETCH(int, decimals);
    QTEST(FormatPreset(number, decimals), "text");
}

void TestConsoleUnits::addressOf_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address"); // -1: refused
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("255") << "255" << 255;
    QTest::newRow("spaces around") << " 7 " << 7;
    QTest::newRow("leading zero") << "007" << 7;
    QTest::newRow("256") << "256" << -1;
    QTest::newRow("300") << "300" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("abc") << "abc" << -1;
    QTest::newRow("blank") << " " << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("fraction") << "1.5" << -1;
    QTest::newRow("plus") << "+1" << -1;
    QTest::newRow("long") << "0001" << -1;
}

void TestConsoleUnits::addressOf() {
    QFETCH(QString, text);
    QFETCH(int, address);
    const std::optional<std::uint8_t> parsed = AddressOf(text);
    QCOMPARE(parsed ? int(*parsed) : -1, address);
}

void TestConsoleUnits::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("3") << "3" << 3;
    QTest::newRow("digits then text") << "12x" << 12;
    QTest::newRow("text") << "COM3" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("spaces") << "  4 " << 4;
}

void TestConsoleUnits::leadingNumber() {
    QFETCH(QString, text);
    QTEST(LeadingNumber(text), "value");
}

void TestConsoleUnits::typedTextAllowed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("digit") << "7" << true;
    QTest::newRow("point") << "." << true;
    QTest::newRow("slash") << "/" << false;
    QTest::newRow("colon") << ":" << false;
    QTest::newRow("backspace") << "\b" << false;
    QTest::newRow("minus") << "-" << false;
    QTest::newRow("letter") << "e" << false;
    QTest::newRow("digits and a letter") << "1a" << false;
}

void TestConsoleUnits::typedTextAllowed() {
    QFETCH(QString, text);
    QTEST(PresetKeyFilter::TypedTextAllowed(text), "allowed");
}

QTEST_GUILESS_MAIN(TestConsoleUnits)
#include "tst_console_units.moc"
