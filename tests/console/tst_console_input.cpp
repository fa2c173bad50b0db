// A host baud text the port refuses, through the window: a clear reaction, and the device left free. The
// preset and address texts have their full tables in the session's tests.
#include "window_fixture.h"

#include <QSerialPort>
#include <QTest>

using namespace loadpanel::console;

namespace {

const QString kOk = QStringLiteral("通讯数据正常！");

QStringList Presets(WindowFixture& f) {
    return {f.Box("Text3")->text(), f.Box("Text4")->text(), f.Box("Text5")->text()};
}

} // namespace

class TestConsoleInput : public QObject {
    Q_OBJECT

private slots:
    void hostBaudTexts_data();
    void hostBaudTexts();
};

// One refused host baud text and one good one besides the usual 9600; ParsePortSettings has the full table.
void TestConsoleInput::hostBaudTexts_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("opens");
    QTest::newRow("abc") << "abc" << false;
    QTest::newRow("115200") << "115200" << true;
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
