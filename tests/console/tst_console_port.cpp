// Opening and closing the port from the window, and what happens when it goes away.
#include "indicator_shape.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace loadpanel::console;

namespace {

// The open button's caption doubles as the port's state: it offers to open while the port is
// closed and to close while it is open.
const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");

// A failed QCOMPARE returns from this helper only, so the calling test runs on, already marked as
// failed.
void ExpectClosed(WindowFixture& f) {
    QCOMPARE(f.Button("Command1")->text(), kOpenCaption);
    QCOMPARE(f.Find<IndicatorShape>("Shape1")->FillColor(), QColor(0, 0, 0));
    QCOMPARE(f.Window().Session().Port().OpenPortNo, std::int16_t{0});
}

} // namespace

// Each test builds its own WindowFixture, so no port state or message carries over from one to the
// next.
class TestConsolePort : public QObject {
    Q_OBJECT

private slots:
    void openAndClose();
    // QtTest pairs a _data slot with its test by name and runs the test once per row, each time
    // with a new fixture.
    void probeRefusals_data();
    void probeRefusals();
    void settingsRefusedAtOpen();
    void anotherPortWhileAcquiring();
    void samePortChangesNothing();
    void newHostBaudCloses();
    void typedTextIsNoChoice_data();
    void typedTextIsNoChoice();
    void lostDevice();
    void anotherReaderOnTheDevice();
};

void TestConsolePort::openAndClose() {
    WindowFixture f;
    ExpectClosed(f);
    QVERIFY(f.OpenPort());
    QCOMPARE(f.Find<IndicatorShape>("Shape1")->FillColor(), QColor(0, 255, 0));
    QCOMPARE(f.Window().Session().Port().OpenPortNo, std::int16_t{1});
    QCOMPARE(f.Window().Session().Port().CommSettings, QStringLiteral("9600,N,8,1"));
    QCOMPARE(f.Window().Session().Port().ParityLetter, QStringLiteral("N"));
    // Opening alone fills the preset boxes; the test has asked for no reading. Closing must empty
    // them again.
    QCOMPARE(f.Box("Text3")->text(), QStringLiteral("2.000"));
    QCOMPARE(f.Box("Text4")->text(), QStringLiteral("2.70"));
    QCOMPARE(f.Box("Text5")->text(), QStringLiteral("25.00"));

    f.Click("Command1");
    ExpectClosed(f);
    for (const char* box : {"Text3", "Text4", "Text5"}) {
        QVERIFY(f.Box(box)->text().isEmpty());
    }
    QVERIFY(f.Messages().Texts().isEmpty());
}

void TestConsolePort::probeRefusals_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such device") << "missing" << QStringLiteral("串口不存在！");
    QTest::newRow("held by another") << "held" << QStringLiteral("串口已打开！");
}

void TestConsolePort::probeRefusals() {
    QFETCH(QString, how);
    QFETCH(QString, message);
    WindowFixture f;
    // Declared outside the branch so that it still holds the device during the click. QSerialPort
    // opens exclusively, which is what makes the window's own attempt fail.
    QSerialPort holder;
    if (how == QLatin1String("missing")) {
        f.Combo("Combo1")->setCurrentIndex(1); // COM2: no such device
    } else {
        holder.setPortName(QString::fromStdString(f.Sim().DevicePath()));
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }
    f.Click("Command1");
    QCOMPARE(f.Messages().Texts(), QStringList{message});
    ExpectClosed(f);
    QVERIFY(f.Box("Text3")->text().isEmpty());
}

// The device exists and is free here, so neither probe refusal applies: only the baud text can
// stop the open, and it has its own message.
void TestConsolePort::settingsRefusedAtOpen() {
    WindowFixture f;
    f.Combo("Combo2")->setEditText(QStringLiteral("abc"));
    f.Click("Command1");
    QCOMPARE(f.Messages().Texts(), QStringList{QStringLiteral("其它错误")});
    ExpectClosed(f);
    QVERIFY(f.Box("Text3")->text().isEmpty());
    // Nothing holds the device afterwards.
    QSerialPort other;
    other.setPortName(QString::fromStdString(f.Sim().DevicePath()));
    QVERIFY(other.open(QIODevice::ReadWrite));
    // Released before the retry, or the window would meet a held device as in the "held by
    // another" row.
    other.close();

    f.Combo("Combo2")->setEditText(QStringLiteral("9600"));
    QVERIFY(f.OpenPort());
}

void TestConsolePort::anotherPortWhileAcquiring() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    // Waits until a request has reached the module, so that the port is changed under a poll that
    // is really running.
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() >= 1; }, 5000));
    QComboBox* ports = f.Combo("Combo1");
    ports->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, the signal of a user's choice, so the test emits it
    // itself.
    emit ports->activated(1); // COM2 chosen in the list
    ExpectClosed(f);
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    QVERIFY(!f.Find<QTimer>("Timer2")->isActive());
    for (const char* box : {"Text3", "Text4", "Text5"}) {
        QVERIFY(f.Box(box)->text().isEmpty());
    }
    // The selection moves on although nothing is open: SelectedPort is 2 while OpenPortNo is 0.
    QCOMPARE(f.Window().Session().Port().SelectedPort, std::int16_t{2});
    const std::size_t stoppedAt = f.RequestCount();
    // Longer than one poll period, about 500 ms by the fault test's figures: a reply sent after
    // 300 ms takes some 43 ms and ends 150 ms before the next poll.
    QTest::qWait(700);
    QCOMPARE(f.RequestCount(), stoppedAt);
}

void TestConsolePort::samePortChangesNothing() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    // A combo box emits activated even when the item chosen is the current one, so the window has
    // to tell a repeated choice from a new one.
    emit f.Combo("Combo1")->activated(0);
    QCOMPARE(f.Button("Command1")->text(), kCloseCaption);
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("停 止"));
    QCOMPARE(f.Box("Text3")->text(), QStringLiteral("2.000"));
    f.Click("Command_OK3");
}

void TestConsolePort::newHostBaudCloses() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    QComboBox* baud = f.Combo("Combo2");
    baud->setCurrentIndex(2);
    emit baud->activated(2);
    ExpectClosed(f);
    QVERIFY(f.OpenPort());
    // The new rate takes effect at the next open; choosing it only closed the port.
    QCOMPARE(f.Window().Session().Port().CommSettings, QStringLiteral("19200,N,8,1"));
}

void TestConsolePort::typedTextIsNoChoice_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed"); // matches an item
    QTest::addColumn<bool>("enter");    // true: Enter; false: the box is left
    QTest::addColumn<bool>("popup");    // then an item is chosen in the open list, else with the arrow key
    // The rows cross both flags: each list is tried once with Enter and once by leaving it, and
    // all four pairings of enter and popup occur. A typed item needs another after it in the list,
    // because the test then steps one down.
    QTest::newRow("host baud, Enter") << "Combo2"
                                      << "19200" << true << false;
    QTest::newRow("host baud, left") << "Combo2"
                                     << "38400" << false << true;
    QTest::newRow("port, Enter") << "Combo1"
                                 << "COM2" << true << true;
    QTest::newRow("port, left") << "Combo1"
                                << "COM3" << false << false;
}

// Typing an item's text into the list's box is no choice and leaves the open port alone; choosing an item
// afterwards, with the keys in the open list or on the closed one, is, and closes it.
void TestConsolePort::typedTextIsNoChoice() {
    QFETCH(QString, list);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(bool, popup);
    WindowFixture f;
    // Without an active window setFocus gives no widget the keyboard focus, and the hasFocus waits
    // below would time out.
    QVERIFY(QTest::qWaitForWindowActive(&f.Window()));
    QVERIFY(f.OpenPort());
    QComboBox* combo = f.Combo(list.toLatin1().constData());
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    // Selected so that typing replaces the old text; otherwise 19200 would be added to the 9600
    // already there.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(combo->currentText(), typed);
    if (enter) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else {
        f.Button("Command3")->setFocus();
        QTRY_VERIFY(!combo->hasFocus());
    }
    QCOMPARE(combo->currentIndex(), combo->findText(typed)); // the list itself has moved to the item
    QCOMPARE(f.Button("Command1")->text(), kCloseCaption);
    // In the port rows the list now stands at COM2 or COM3, yet the session still has port 1.
    QCOMPARE(f.Window().Session().Port().SelectedPort, std::int16_t{1});
    QVERIFY(f.Messages().Texts().isEmpty());

    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    if (popup) {
        combo->showPopup();
        QTRY_VERIFY(combo->view()->isVisible());
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
    } else {
        // On a closed list the arrow key changes the item and emits activated at once, with no
        // Return needed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    }
    // One past the typed item, so the keys went on from there: COM2 is index 1 and the choice
    // lands on 2.
    QCOMPARE(combo->currentIndex(), combo->findText(typed) + 1);
    ExpectClosed(f);
}

void TestConsolePort::lostDevice() {
    WindowFixture f;
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    QVERIFY(QTest::qWaitFor([&] { return f.RequestCount() >= 1; }, 5000));
    f.Sim().Stop(); // the adapter is pulled out
    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("串口不存在！")}, 5000);
    ExpectClosed(f);
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    // Time for about two more polls, none of which may raise a second box.
    QTest::qWait(1000);
    QCOMPARE(f.Messages().Texts().size(), 1);
}

// Another program on the module's terminal takes the replies' bytes: the port fails, but the device is there.
void TestConsolePort::anotherReaderOnTheDevice() {
    loadpanel::sim::SimOptions options;
    // At ten bits a byte this is about 8.3 ms per byte, against about 1 ms at 9600.
    options.baud = 1200; // bytes far enough apart for the thief to be waiting for each
    WindowFixture f(options);
    // Opened before the window's exclusive open, which only keeps later openers out.
    const int other = ::open(f.Sim().DevicePath().c_str(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    std::atomic<bool> done{false};
    std::thread thief([&] { // waiting in its read, it is woken before the window
        char byte = 0;
        // The flag is looked at only between reads, so a blocked read must be ended from outside
        // before the loop can finish.
        while (!done && ::read(other, &byte, 1) >= 0) {
        }
    });
    // A scope guard: a failed check returns early, and destroying a thread not yet joined would
    // terminate the program. The address of done only serves as a non-null pointer, without which
    // the deleter would not run; nothing is freed.
    const std::unique_ptr<void, std::function<void(void*)>> stopThief(&done, [&](void*) {
        // Order matters: the flag is set before the read is ended, so the loop cannot start
        // another, and the descriptor is closed only after the join, when no read uses it.
        done = true;
        f.Sim().Stop(); // ends the thief's read
        thief.join();
        ::close(other);
    });
    QVERIFY(f.OpenPort());
    f.Click("Command_OK3");
    // Not the lost-device message, since the device path still exists.
    QTRY_COMPARE_WITH_TIMEOUT(f.Messages().Texts(), QStringList{QStringLiteral("其它错误")}, 30000);
    ExpectClosed(f);
    QCOMPARE(f.Button("Command_OK3")->text(), QStringLiteral("采 集"));
    QTest::qWait(1000);
    QCOMPARE(f.Messages().Texts().size(), 1);
}

QTEST_MAIN(TestConsolePort)
#include "tst_console_port.moc"
