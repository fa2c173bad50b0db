// The inhibitor against a logind stand-in on a private bus: the lock is asked for as logind wants it, held
// while the test runs, and given back (the descriptor closed) on release.
#include "sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <unistd.h>

using loadpanel::runcontrol::SleepInhibitor;

// Answers Inhibit with the write end of a pipe; the test watches the read end for the last copy to close.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override {
        if (readEnd >= 0) {
            ::close(readEnd);
        }
    }
    QStringList arguments;
    // Stays -1 until Inhibit has made a pipe, which lets the destructor skip the close.
    int readEnd = -1;

public slots:
    // The slot's name and types are the D-Bus method's name and signature: four strings in, one
    // file descriptor out. Q_SCRIPTABLE is needed because the object is registered with
    // ExportScriptableSlots.
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                                 const QString& mode) {
        arguments = {what, who, why, mode};
        int ends[2];
        if (::pipe(ends) != 0) {
            return {};
        }
        readEnd = ends[0];
        // The constructor duplicates the descriptor, so the original write end must be closed here
        // as well. Left open, it would keep the read end from ever seeing a hang-up.
        QDBusUnixFileDescriptor handed(ends[1]); // a copy of its own
        ::close(ends[1]);
        return handed;
    }
};

class SleepInhibitorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void HeldUntilReleased();
    void DestroyingReleases();
    void NoLogindIsSaid();
    void NoBusIsSaid();

private:
    // Qt keeps connections by name: asking twice for the same name gives the same connection,
    // while each new name is a separate client on the bus.
    QDBusConnection Client(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
    // True once every copy of the lock's write end is closed.
    static bool LockGivenBack(int readEnd) {
        // The read end reports POLLHUP once no write end is open in any process. The timeout of 0
        // makes this a snapshot, so a test that expects the change has to retry it.
        pollfd p{readEnd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }

    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    FakeLogind logind_;
};

void SleepInhibitorTest::initTestCase() {
    QVERIFY(dir_.isValid());
    address_ = QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address_,
                   QStringLiteral("--print-address")});
    // The printed address is the sign that the daemon is listening; connecting earlier would race
    // with its start.
    QVERIFY2(daemon_.waitForReadyRead(10000), "dbus-daemon did not start");
    QDBusConnection service = Client(QStringLiteral("logind"));
    QVERIFY(service.isConnected());
    // The object is registered before the name is claimed, so no caller can find the service
    // without the object behind it.
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind_,
                                   QDBusConnection::ExportScriptableSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));
}

void SleepInhibitorTest::cleanupTestCase() {
    // NoLogindIsSaid may have dropped this connection already, in which case there is nothing left
    // to disconnect.
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    daemon_.terminate();
    daemon_.waitForFinished();
}

void SleepInhibitorTest::HeldUntilReleased() {
    SleepInhibitor inhibitor(QStringLiteral("容量测试"), Client(QStringLiteral("held")));
    QSignalSpy held(&inhibitor, &SleepInhibitor::held);
    QCOMPARE(inhibitor.CurrentState(), SleepInhibitor::State::kAsking);
    QVERIFY(held.wait(5000));
    QCOMPARE(inhibitor.CurrentState(), SleepInhibitor::State::kHeld);
    QCOMPARE(SleepInhibitor::ProblemOn(Client(QStringLiteral("held"))), QString());
    QCOMPARE(logind_.arguments, (QStringList{QStringLiteral("sleep:idle"), QStringLiteral("loadpanel"),
                                             QStringLiteral("容量测试"), QStringLiteral("block")}));
    // Every transient copy is gone once the reply has been dealt with; the inhibitor's stays.
    QTest::qWait(100);
    QVERIFY(!LockGivenBack(logind_.readEnd));
    inhibitor.Release();
    QTRY_VERIFY(LockGivenBack(logind_.readEnd));
    QCOMPARE(inhibitor.CurrentState(), SleepInhibitor::State::kReleased);
    QVERIFY(inhibitor.Problem().isEmpty());
}

void SleepInhibitorTest::DestroyingReleases() {
    auto* inhibitor = new SleepInhibitor(QStringLiteral("x"), Client(QStringLiteral("destroyed")));
    QSignalSpy held(inhibitor, &SleepInhibitor::held);
    QVERIFY(held.wait(5000));
    // Gives the copies made for the message time to close, so that the check below sees only the
    // inhibitor's own.
    QTest::qWait(100);
    QVERIFY(!LockGivenBack(logind_.readEnd));
    delete inhibitor;
    QTRY_VERIFY(LockGivenBack(logind_.readEnd));
}

void SleepInhibitorTest::NoLogindIsSaid() {
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    SleepInhibitor inhibitor(QStringLiteral("x"), Client(QStringLiteral("nobody")));
    QSignalSpy unavailable(&inhibitor, &SleepInhibitor::unavailable);
    QVERIFY(unavailable.wait(5000));
    QCOMPARE(inhibitor.CurrentState(), SleepInhibitor::State::kUnavailable);
    QVERIFY(!inhibitor.Problem().isEmpty());
    QCOMPARE(SleepInhibitor::ProblemOn(Client(QStringLiteral("nobody"))), QStringLiteral("没有 logind"));
    QVERIFY(SleepInhibitor::UnavailableText(inhibitor.Problem()).contains(inhibitor.Problem()));
}

void SleepInhibitorTest::NoBusIsSaid() {
    // A name that was never connected yields a disconnected QDBusConnection, which stands for a
    // machine without a bus.
    SleepInhibitor inhibitor(QStringLiteral("x"), QDBusConnection(QStringLiteral("never connected")));
    QSignalSpy unavailable(&inhibitor, &SleepInhibitor::unavailable);
    // Even this immediate failure has to be signalled after the constructor returns, or the spy
    // could not see it.
    QVERIFY(unavailable.wait(1000));
    QCOMPARE(unavailable.at(0).at(0).toString(), QStringLiteral("没有系统 D-Bus"));
    QCOMPARE(SleepInhibitor::ProblemOn(QDBusConnection(QStringLiteral("never connected"))),
             QStringLiteral("没有系统 D-Bus"));
}

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "tst_sleep_inhibitor.moc"
