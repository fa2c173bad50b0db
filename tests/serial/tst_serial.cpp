/*
 * Tests the serial layer at two levels. Data tables check the parts that need no device: port
 * names, port settings, and the sorting and wording of open failures. For SerialLink itself a
 * pseudo-terminal stands in for the device: the link opens the slave path as COM1 while the test
 * writes, reads or hangs up on the master side. What the link hands over is gathered as hex text,
 * and spies count its failure signals. Whether the event loop has run matters in several tests, so
 * their waits and sleeps are not interchangeable.
 */
#include "port_names.h"
#include "port_settings.h"
#include "probe_outcome.h"
#include "reply.h"
#include "requests.h"
#include "serial_link.h"
#include "transcript.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace loadpanel::serial;

using loadpanel::protocol::AppendCrc;
using loadpanel::protocol::Frame;
using loadpanel::protocol::JudgeReply;
using loadpanel::protocol::kReadBlockReplyLength;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::ReplyVerdict;
using loadpanel::protocol::TranscriptOf;

// Both types travel through QVariant as columns of a data table, which needs them known to the
// metatype system.
Q_DECLARE_METATYPE(QSerialPort::SerialPortError)
Q_DECLARE_METATYPE(ProbeOutcome)

namespace {

// The master side of a pseudo-terminal; the slave path is what the link opens as COM1.
class PtyPair {
public:
    // The slave cannot be opened until grantpt and unlockpt have both succeeded. qFatal ends the
    // whole program, since no link test can go on without a terminal.
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            qFatal("no pseudo-terminal");
        }
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
        slavePath_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~PtyPair() { CloseMaster(); }
    // A copy would close the same descriptor a second time.
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString SlavePath() const { return slavePath_; }
    void Write(const QByteArray& bytes) const {
        // The master is non-blocking, so a full queue shows up as a short or failed write, and the
        // test stops there instead of comparing against bytes that never left.
        if (::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) {
            qFatal("short write to the pty");
        }
    }
    QByteArray ReadAvailable() const {
        QByteArray all;
        char chunk[256];
        ssize_t n = 0;
        // With the master non-blocking, read returns -1 once nothing is left, so this drains what
        // is there and does not wait for more.
        while ((n = ::read(master_, chunk, sizeof chunk)) > 0) {
            all.append(chunk, n);
        }
        return all;
    }
    // Closing the master is what the slave side sees as a hang-up. Resetting to -1 lets the
    // destructor run after an explicit close without closing twice.
    void CloseMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    QString slavePath_;
};

PortNames Com1Is(const QString& device) {
    PortNames names;
    // Going through ParsePortMapping keeps this on the same path as a mapping given as text.
    names.Add(ParsePortMapping(QStringLiteral("COM1=") + device));
    return names;
}

// Keeps what the link hands over as a transcript.
void Collect(SerialLink& link, std::string& received) {
    // Each byte is added as two hex digits and a space, so 0xAB becomes "AB ". Pieces therefore
    // join up with no mark between them, and the text shows order and content but not where the
    // cuts were.
    QObject::connect(&link, &SerialLink::bytesReceived, [&received](const QByteArray& bytes) {
        loadpanel::protocol::AppendTranscript(received, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                              static_cast<std::size_t>(bytes.size()));
    });
}

} // namespace

class TestSerial : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // for each row.
    void parsePortMapping_data();
    void parsePortMapping();
    void defaultDeviceNames();
    void parsePortSettings_data();
    void parsePortSettings();
    void classifyOpenFailure_data();
    void classifyOpenFailure();
    void probeMessages();

    void probeMissingDevice();
    void probeFreeAndHeldDevice();
    void refusedSettingsLeaveThePortClosed();
    void waitingInputIsDiscardedAtOpen();
    void receivedPiecesAppendInOrder();
    void waitingInputIsTakenWithoutTheEventLoop();
    void sendPutsTheWholeFrameOnTheLine();
    void lostDeviceClosesOnce();
    void anotherReaderIsNoLostDevice();
};

void TestSerial::parsePortMapping_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("portNo");
    QTest::addColumn<QString>("device");
    QTest::newRow("pty") << "COM1=/dev/pts/3" << true << 1 << "/dev/pts/3";
    QTest::newRow("lowercase, two digits") << "com12=/dev/ttyS0" << true << 12 << "/dev/ttyS0";
    // Only the first = separates name from device, so a path may contain another one.
    QTest::newRow("by-id with =") << "COM3=/dev/serial/by-id/usb-x=y" << true << 3 << "/dev/serial/by-id/usb-x=y";
    QTest::newRow("COM0") << "COM0=/dev/ttyS0" << false << 0 << "";
    QTest::newRow("no device") << "COM1=" << false << 0 << "";
    // A device of blanks alone counts as no device.
    QTest::newRow("blank device") << "COM1=  " << false << 0 << "";
    QTest::newRow("no =") << "COM1" << false << 0 << "";
    QTest::newRow("no name") << "=/dev/ttyS0" << false << 0 << "";
    QTest::newRow("not a number") << "COMx=/dev/ttyS0" << false << 0 << "";
    QTest::newRow("other name") << "TTY1=/dev/ttyS0" << false << 0 << "";
}

void TestSerial::parsePortMapping() {
    QFETCH(QString, entry);
    QFETCH(bool, ok);
    const PortMapping mapping = ParsePortMapping(entry);
    QCOMPARE(mapping.ok, ok);
    // The error text is set exactly when the entry is refused.
    QCOMPARE(mapping.error.isEmpty(), ok);
    // Refused rows hold only filler in the remaining columns, so those are compared only for
    // accepted entries.
    if (ok) {
        QTEST(mapping.portNo, "portNo");
        QTEST(mapping.device, "device");
    }
}

void TestSerial::defaultDeviceNames() {
    PortNames names;
    // Without a mapping the device number is one below the COM number: COM1 is ttyUSB0 and COM9 is
    // ttyUSB8.
    QCOMPARE(names.DeviceFor(1), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(names.DeviceFor(9), QStringLiteral("/dev/ttyUSB8"));
    names.Add(ParsePortMapping(QStringLiteral("COM2=/dev/ttyACM0")));
    // A second mapping for the same number replaces the first, and the neighbouring COM3 keeps its
    // default.
    names.Add(ParsePortMapping(QStringLiteral("COM2=/dev/ttyACM1")));
    QCOMPARE(names.DeviceFor(2), QStringLiteral("/dev/ttyACM1"));
    QCOMPARE(names.DeviceFor(3), QStringLiteral("/dev/ttyUSB2"));
    // Add refuses a mapping that failed to parse, so a caller has to look at ok first.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, names.Add(ParsePortMapping(QStringLiteral("COM2"))));
}

void TestSerial::parsePortSettings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    // The fields are baud, parity letter, data bits and stop bits, in that order; the parser must
    // turn the letter into the QSerialPort value.
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << true << 9600 << int(QSerialPort::NoParity) << 8
                                << int(QSerialPort::OneStop);
    QTest::newRow("115200,E,7,2") << "115200,E,7,2" << true << 115200 << int(QSerialPort::EvenParity) << 7
                                  << int(QSerialPort::TwoStop);
    QTest::newRow("4800,O,6,1") << "4800,O,6,1" << true << 4800 << int(QSerialPort::OddParity) << 6
                                << int(QSerialPort::OneStop);
    QTest::newRow("baud not a number") << "abc,N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("empty baud") << ",N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("zero baud") << "0,N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("parity letter") << "9600,X,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("data bits") << "9600,N,9,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("stop bits") << "9600,N,8,3" << false << 0 << 0 << 0 << 0;
    QTest::newRow("three fields") << "9600,N,8" << false << 0 << 0 << 0 << 0;
    QTest::newRow("five fields") << "9600,E,N,8,1" << false << 0 << 0 << 0 << 0;
    // The sign is refused even though the text is a whole number, as are stray letters and inner
    // spaces below: the baud field takes digits alone.
    QTest::newRow("negative baud") << "-9600,N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("baud with a letter") << "9600x,N,8,1" << false << 0 << 0 << 0 << 0;
    QTest::newRow("baud with a space") << "96 00,N,8,1" << false << 0 << 0 << 0 << 0;
}

void TestSerial::parsePortSettings() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    const std::optional<PortSettings> settings = ParsePortSettings(text);
    QCOMPARE(settings.has_value(), ok);
    if (ok) {
        QTEST(int(settings->baudRate), "baud");
        QTEST(int(settings->parity), "parity");
        QTEST(int(settings->dataBits), "dataBits");
        QTEST(int(settings->stopBits), "stopBits");
    }
}

void TestSerial::classifyOpenFailure_data() {
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::addColumn<bool>("haveRights");
    QTest::addColumn<ProbeOutcome>("outcome");
    QTest::newRow("no such device") << QSerialPort::DeviceNotFoundError << true << ProbeOutcome::NotFound;
    // PermissionError has two causes, and haveRights tells them apart: with rights on the device,
    // someone else must hold it; without them, the open was simply not allowed.
    QTest::newRow("locked by another") << QSerialPort::PermissionError << true << ProbeOutcome::AlreadyOpen;
    QTest::newRow("no rights") << QSerialPort::PermissionError << false << ProbeOutcome::OtherError;
    // QSerialPort reports OpenError when the object itself is already open, so this counts as open
    // whatever other programs do.
    QTest::newRow("open here already") << QSerialPort::OpenError << true << ProbeOutcome::AlreadyOpen;
    QTest::newRow("not a serial device") << QSerialPort::UnsupportedOperationError << true << ProbeOutcome::OtherError;
    QTest::newRow("unknown") << QSerialPort::UnknownError << true << ProbeOutcome::OtherError;
}

void TestSerial::classifyOpenFailure() {
    QFETCH(QSerialPort::SerialPortError, error);
    QFETCH(bool, haveRights);
    QTEST(ClassifyOpenFailure(error, haveRights), "outcome");
}

void TestSerial::probeMessages() {
    QCOMPARE(ProbeMessage(ProbeOutcome::NotFound), QStringLiteral("串口不存在！"));
    QCOMPARE(ProbeMessage(ProbeOutcome::AlreadyOpen), QStringLiteral("串口已打开！"));
    QCOMPARE(ProbeMessage(ProbeOutcome::OtherError), QStringLiteral("其它错误"));
    // Success has no failure text, and NoError is no failure to classify, so both calls throw
    // instead of making up an answer.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ProbeMessage(ProbeOutcome::Opened));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ClassifyOpenFailure(QSerialPort::NoError, true));
}

void TestSerial::probeMissingDevice() {
    QTemporaryDir dir;
    // The directory is fresh and empty, so the path cannot exist.
    SerialLink link(Com1Is(dir.filePath(QStringLiteral("no-such-port"))));
    QCOMPARE(link.ProbePort(1), ProbeOutcome::NotFound);
    QVERIFY(!link.PortOpen());
}

void TestSerial::probeFreeAndHeldDevice() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    QCOMPARE(link.ProbePort(1), ProbeOutcome::Opened);
    QVERIFY(!link.PortOpen()); // the probe closes again

    SerialLink other(Com1Is(pty.SlavePath()));
    // Unlike a probe, ConfigurePort keeps the device open, and exclusively, so the other link's
    // probe is turned away until ClosePort.
    QVERIFY(other.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    QCOMPARE(link.ProbePort(1), ProbeOutcome::AlreadyOpen);
    other.ClosePort();
    QCOMPARE(link.ProbePort(1), ProbeOutcome::Opened);
}

void TestSerial::refusedSettingsLeaveThePortClosed() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    // The baud field is not a number, so the call must fail without leaving a half-opened port
    // behind.
    QVERIFY(!link.ConfigurePort(1, QStringLiteral("abc,N,8,1")));
    QVERIFY(!link.PortOpen());
    QCOMPARE(link.ProbePort(1), ProbeOutcome::Opened); // nothing left holding the device
}

void TestSerial::waitingInputIsDiscardedAtOpen() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    std::string received;
    Collect(link, received);
    // A second descriptor keeps the terminal open, so what the module sent earlier waits in its input queue.
    const int keeper = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(keeper >= 0);
    termios raw{};
    QCOMPARE(::tcgetattr(keeper, &raw), 0);
    ::cfmakeraw(&raw); // no line editing or signal characters eating the bytes
    QCOMPARE(::tcsetattr(keeper, TCSANOW, &raw), 0);
    pty.Write(QByteArray("\x01\x02\x03", 3));
    // Gives the three bytes time to reach the slave's input queue before the link opens it.
    QTest::qWait(50);
    // Opening must throw away what was queued. Were the old bytes kept, the transcript would begin
    // with "01 02 03 " and the comparison below could never match.
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    pty.Write(QByteArray("\xAB", 1));
    QTRY_COMPARE_WITH_TIMEOUT(received, std::string("AB "), 5000);
    ::close(keeper);
}

void TestSerial::receivedPiecesAppendInOrder() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    std::string received;
    Collect(link, received);
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    const QByteArray reply("\x01\x06\x00\x11\x00\x01\x18\x0F", 8);
    // The reply is cut after three bytes, and the first piece is awaited before the rest is
    // written, so the link has to hand them over in at least two deliveries.
    pty.Write(reply.left(3));
    QTRY_COMPARE_WITH_TIMEOUT(received, std::string("01 06 00 "), 5000);
    pty.Write(reply.mid(3));
    QTRY_COMPARE_WITH_TIMEOUT(received, std::string("01 06 00 11 00 01 18 0F "), 5000);
}

// The reply check reads what is in before it judges, though no receive event has run; with nothing there it
// hands over nothing and leaves the port as it was.
void TestSerial::waitingInputIsTakenWithoutTheEventLoop() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    std::string received;
    Collect(link, received);
    QSignalSpy failed(&link, &SerialLink::portFailed);
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    // The empty case comes first: a read that finds nothing must not be taken for an error.
    link.TakeWaitingInput();
    QVERIFY(received.empty());
    pty.Write(QByteArray("\x01\x06\x00\x11\x00\x01\x18\x0F", 8));
    QThread::msleep(50); // in the terminal, and no event loop since
    link.TakeWaitingInput();
    QCOMPARE(received, std::string("01 06 00 11 00 01 18 0F "));
    QVERIFY(link.PortOpen());
    // Runs whatever the arrival left pending. The bytes are gone by now, and finding none must not
    // be reported as a failed port.
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 0);
}

void TestSerial::sendPutsTheWholeFrameOnTheLine() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    // A closed port refuses the frame by returning false.
    QVERIFY(!link.Send(Frame{1, 2}));
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    // A Modbus write of five registers from 0x000D: address, function 0x10, start, count and the
    // byte count 0x0A take 7 bytes, the data 10 and the checksum 2, which makes 19.
    const Frame frame{0x01, 0x10, 0x00, 0x0D, 0x00, 0x05, 0x0A, 0x07, 0xD0, 0x01,
                      0x0E, 0x09, 0xC4, 0x00, 0x01, 0x00, 0x00, 0xAF, 0xAE};
    QVERIFY(link.Send(frame));
    // Already written when Send returns: no event loop has run since.
    const QByteArray line = pty.ReadAvailable();
    QCOMPARE(line, QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size())));
}

void TestSerial::lostDeviceClosesOnce() {
    PtyPair pty;
    SerialLink link(Com1Is(pty.SlavePath()));
    QSignalSpy lost(&link, &SerialLink::deviceLost);
    QSignalSpy failed(&link, &SerialLink::portFailed);
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    // The hang-up stands for an adapter being pulled out.
    pty.CloseMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!link.PortOpen(), 5000);
    // Leaves time for a second report to turn up. One loss must give one deviceLost, and no
    // portFailed beside it.
    QTest::qWait(200);
    QCOMPARE(lost.count(), 1);
    QCOMPARE(failed.count(), 0);
}

// Another program on the same terminal takes bytes the port was told about: the read fails, but the device is
// still there.
void TestSerial::anotherReaderIsNoLostDevice() {
    PtyPair pty;
    // Opened before the link, whose exclusive open only keeps later openers out.
    const int other = ::open(pty.SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(other >= 0);
    SerialLink link(Com1Is(pty.SlavePath()));
    QSignalSpy lost(&link, &SerialLink::deviceLost);
    QSignalSpy failed(&link, &SerialLink::portFailed);
    QVERIFY(link.ConfigurePort(1, QStringLiteral("9600,N,8,1")));
    std::atomic<bool> done{false};
    // The thread competes with the link for single bytes. It looks at done only between reads, and
    // a read blocks while nothing arrives, so setting the flag alone would not end it.
    std::thread thief([&] {
        char byte = 0;
        while (!done && ::read(other, &byte, 1) >= 0) {
        }
    });
    // Which reader wins a byte is up to the scheduler: go on until the link loses one (a loaded machine may
    // take a while), and end the thief before any check can return.
    QElapsedTimer waited;
    waited.start();
    while (link.PortOpen() && waited.elapsed() < 30000) {
        pty.Write(QByteArray(1, '\x55'));
        // Waiting here runs the event loop, without which the link would never be told of the byte
        // or try to read it.
        QTest::qWait(5);
    }
    // Taken before the master is closed, since that hang-up would close the port too and hide the
    // result. It is checked only after the join: a failing QVERIFY returns at once, and destroying
    // a thread that is still joinable terminates the program.
    const bool closed = !link.PortOpen();
    QTest::qWait(200);
    // Must be set before the master closes: a read after the hang-up may return 0, which the loop
    // would otherwise accept and go on.
    done = true;
    pty.CloseMaster(); // ends the thief's read
    thief.join();
    ::close(other);
    QVERIFY(closed);
    // The device was still there when the read failed, so the failure must be reported as
    // portFailed, once, and not as a loss.
    QCOMPARE(lost.count(), 0);
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
