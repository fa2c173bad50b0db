// The characters a preset box lets through.
#include "preset_key_filter.h"

#include <QTest>

using namespace loadpanel::console;

class TestConsoleUnits : public QObject {
    Q_OBJECT

private slots:
    void typedTextAllowed_data();
    void typedTextAllowed();
};

// A refused row stands for text the filter drops whole: Backspace arrives as the character "\b"
// and is judged like a letter.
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
    // One bad character refuses the whole text, although "1" alone would pass.
    QTest::newRow("digits and a letter") << "1a" << false;
}

void TestConsoleUnits::typedTextAllowed() {
    QFETCH(QString, text);
    QTEST(PresetKeyFilter::TypedTextAllowed(text), "allowed");
}

// No window is needed, since the filter's rule is called directly on a string.
QTEST_GUILESS_MAIN(TestConsoleUnits)
#include "tst_console_units.moc"
