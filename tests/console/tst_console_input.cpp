// A host baud text the port refuses, through the window: a clear reaction, and the device left free. The
// preset and address texts have their full tables in the session's tests.
#include "registers.h"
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
    void arrowKeysStepFromTheItemShown_data();
    void arrowKeysStepFromTheItemShown();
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

// What a list shows at start-up or from a reply is its current item: the arrow keys go on from there.
void TestConsoleInput::arrowKeysStepFromTheItemShown_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("moduleBaudCode"); // -1: no reply read
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("afterKey");
    QTest::newRow("baud preset at start, down") << "Combo6" << -1 << int(Qt::Key_Down) << "9600"
                                                << "19200";
    QTest::newRow("baud preset at start, up") << "Combo6" << -1 << int(Qt::Key_Up) << "9600"
                                              << "4800";
    QTest::newRow("baud preset from a reply") << "Combo6" << 3 << int(Qt::Key_Down) << "38400"
                                              << "57600";
    QTest::newRow("host baud at start") << "Combo2" << -1 << int(Qt::Key_Down) << "9600"
                                        << "19200";
}

void TestConsoleInput::arrowKeysStepFromTheItemShown() {
    QFETCH(QString, list);
    QFETCH(int, moduleBaudCode);
    QFETCH(int, key);
    QFETCH(QString, shown);
    QFETCH(QString, afterKey);
    WindowFixture f;
    if (moduleBaudCode >= 0) {
        f.Sim().SetRegister(loadpanel::protocol::RegBaudCode, static_cast<std::uint16_t>(moduleBaudCode));
        QVERIFY(f.OpenPort());
        QCOMPARE(f.ReadOnce(), kOk);
    }
    QComboBox* combo = f.Combo(list.toLatin1().constData());
    QCOMPARE(combo->currentText(), shown);
    QTest::keyClick(combo, static_cast<Qt::Key>(key));
    QCOMPARE(combo->currentText(), afterKey);
}

QTEST_MAIN(TestConsoleInput)
#include "tst_console_input.moc"
