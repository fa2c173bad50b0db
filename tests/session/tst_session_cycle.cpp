// The request cycle without a window or a pseudo-terminal: the seven senders, the refusals, the reply check and
// the timers, each step read from the signals in the order the session gave them.
#include "bus.h"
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

const QString kOk = QString::fromUtf8(kReplyGood);
const QString kError = QString::fromUtf8(kReplyBad);
const QString kBad = QString::fromUtf8(kBadParameter);
const QString kOpenFirst = QString::fromUtf8(kOpenPortFirst);

// What a sender does in the session, as the window's click or timer would.
enum class Action { Read, Set, SwitchOutput, Clear, ChangeAddress, Poll, ReRead };

void Run(Harness& h, Action action) {
    ModuleSession& s = h.session;
    switch (action) {
    case Action::Read:
        s.ReadOnce();
        return;
    case Action::Set:
        s.WritePresets(PresetTexts{}, QStringLiteral("19200"));
        return;
    case Action::SwitchOutput:
        s.ToggleOutput();
        return;
    case Action::Clear:
        s.ClearCounters();
        return;
    case Action::ChangeAddress:
        s.ChangeAddress(QStringLiteral("7"));
        return;
    case Action::Poll:
        if (!h.Fire("Timer2")) {
            throw std::logic_error("no poll running");
        }
        return;
    case Action::ReRead:
        s.ClearCounters();
        if (!s.Acquiring()) {
            s.StartAcquisition();
        }
        (void)h.Fire("Timer1");
        h.Take();
        if (!h.Fire("Timer3")) {
            throw std::logic_error("no re-read pending");
        }
        return;
    }
}

} // namespace

Q_DECLARE_METATYPE(Action)

class TestSessionCycle : public QObject {
    Q_OBJECT

private slots:
    void senders_data();
    void senders();
    void refusals_data();
    void refusals();
    void pollRefusalStopsBeforeItsMessage();
    void replyCheck_data();
    void replyCheck();
    void lateBytesAreForgottenByTheNextRequest();
    void timers();
    void clearWhileOutputOnOnlyReReads();
    void switchOutputToAState();
    void presetsFromNumbers();
    void receiveTextIsBounded();
    void editingPresetsHoldsOnlyThePollInFlight_data();
    void editingPresetsHoldsOnlyThePollInFlight();
    void theCycleRunsOnTheLinesBus();
    void bytesThePortHeldBeforeTheRequestAreNoPartOfItsReply();
};

// Every sender with acquisition running: the steps it takes, in order, up to the reply check being started.
void TestSessionCycle::senders_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("stillAcquiring");
    const Frame read = ReadBlockRequest(1);
    const QStringList full{"status:", "reply:"};
    QTest::newRow("read") << Action::Read << full + QStringList{"acq:off"} + SentEvents(read) + QStringList{"pause:100"}
                          << false;
    QTest::newRow("set") << Action::Set
                         << full + QStringList{"acq:off", "presets:2.000|2.70|25.00"} +
                                SentEvents(PresetBlockWrite(1, 2000, 270, 2500, 2, 0)) + QStringList{"pause:100"}
                         << false;
    QTest::newRow("output switch") << Action::SwitchOutput
                                   << full + QStringList{"output:ON", "clear:disabled", "acq:off"} +
                                          SentEvents(OutputSwitchRequest(1, 1)) + QStringList{"pause:100"}
                                   << false;
    QTest::newRow("data clear keeps the boxes")
        << Action::Clear
        << QStringList{"status:", "acq:off"} + SentEvents(DataClearRequest(1)) + QStringList{"pause:100"} << false;
    QTest::newRow("address change") << Action::ChangeAddress
                                    << full + QStringList{"acq:off"} + SentEvents(AddressChangeRequest(7)) +
                                           QStringList{"pause:100"}
                                    << false;
    QTest::newRow("poll: no stop, no pause") << Action::Poll << full + SentEvents(read) << true;
    QTest::newRow("re-read") << Action::ReRead
                             << full + QStringList{"acq:off"} + SentEvents(read) + QStringList{"pause:100"} << false;
}

void TestSessionCycle::senders() {
    QFETCH(Action, action);
    QFETCH(QStringList, events);
    QFETCH(bool, stillAcquiring);
    Harness h;
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    h.Take();
    Run(h, action);
    QCOMPARE(h.Take(), events);
    QCOMPARE(h.session.Acquiring(), stillAcquiring);
    QVERIFY(h.Timer("Timer1")->isActive());
    QCOMPARE(h.Timer("Timer3")->isActive(), action == Action::Clear); // the clear's re-read is due
}

// Each refusal: what is emptied, the message at its place, the refusal last; nothing sent, no reply check.
void TestSessionCycle::refusals_data() {
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("slaveId");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("events");
    const QStringList full{"status:", "reply:"};
    auto refused = [](const char* sender, const QString& text) {
        return QStringList{"message:" + text, QStringLiteral("refused:%1:%2").arg(QLatin1String(sender), text)};
    };
    QTest::newRow("read, port closed") << false << "1" << Action::Read
                                       << full + QStringList{"sent:"} + refused("Read", kOpenFirst);
    QTest::newRow("set, port closed: the boxes are normalised first")
        << false << "1" << Action::Set
        << full + QStringList{"presets:2.000|2.70|25.00", "sent:"} + refused("Set", kOpenFirst);
    QTest::newRow("switch, port closed: the caption turns all the same")
        << false << "1" << Action::SwitchOutput
        << full + QStringList{"output:ON", "clear:disabled", "sent:"} + refused("PowerSwitch", kOpenFirst);
    QTest::newRow("clear, port closed: the boxes keep their text")
        << false << "1" << Action::Clear << QStringList{"status:"} + refused("DataClear", kOpenFirst);
    QTest::newRow("address change, port closed")
        << false << "1" << Action::ChangeAddress << full + QStringList{"sent:"} + refused("AddressChange", kOpenFirst);
    QTest::newRow("read, Slave ID empty")
        << true << "" << Action::Read << full + QStringList{"sent:"} + refused("Read", kBad);
    QTest::newRow("read, Slave ID 256") << true << "256" << Action::Read
                                        << full + QStringList{"sent:"} + refused("Read", kBad);
    QTest::newRow("read, Slave ID with a sign")
        << true << "+1" << Action::Read << full + QStringList{"sent:"} + refused("Read", kBad);
    QTest::newRow("address change ignores the Slave ID")
        << true << "" << Action::ChangeAddress << full + SentEvents(AddressChangeRequest(7)) + QStringList{"pause:100"};
}

void TestSessionCycle::refusals() {
    QFETCH(bool, open);
    QFETCH(QString, slaveId);
    QFETCH(Action, action);
    QFETCH(QStringList, events);
    Harness h;
    if (open) {
        QVERIFY(h.Open());
    }
    h.session.SetSlaveIdText(slaveId);
    Run(h, action);
    QCOMPARE(h.Take(), events);
    QCOMPARE(h.Timer("Timer1")->isActive(), !h.link->sent.empty());
}

void TestSessionCycle::pollRefusalStopsBeforeItsMessage() {
    Harness h;
    QVERIFY(h.Open());
    h.session.SetSlaveIdText(QString());
    h.session.StartAcquisition();
    QCOMPARE(h.Take(), QStringList{"acq:on"});
    QVERIFY(h.Fire("Timer2"));
    const QString notSet = QString::fromUtf8(kAddressNotSet);
    QCOMPARE(h.Take(),
             (QStringList{"status:", "reply:", "sent:", "acq:off", "message:" + notSet, "refused:Poll:" + notSet}));
    QVERIFY(!h.Timer("Timer2")->isActive());

    // A bad parameter in a preset box refuses the write before the port is looked at.
    h.session.WritePresets(PresetTexts{QStringLiteral("1.2."), QString(), QString()}, QString());
    QCOMPARE(h.Take(), (QStringList{"status:", "reply:", "sent:", "message:" + kBad, "refused:Set:" + kBad}));
    QVERIFY(h.link->sent.empty());
}

void TestSessionCycle::replyCheck_data() {
    QTest::addColumn<QString>("how"); // what the module's reply does
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("whole") << "whole" << true << ReplyVerdictText(ReplyVerdict::Accepted);
    QTest::newRow("in one-byte pieces") << "bytes" << true << ReplyVerdictText(ReplyVerdict::Accepted);
    QTest::newRow("in the port, its receive event not yet come")
        << "in port" << true << ReplyVerdictText(ReplyVerdict::Accepted);
    QTest::newRow("nothing came") << "none" << false << ReplyVerdictText(ReplyVerdict::WrongAddressOrFunction);
    QTest::newRow("half came") << "half" << false << ReplyVerdictText(ReplyVerdict::WrongLength);
    QTest::newRow("another module") << "stranger" << false << ReplyVerdictText(ReplyVerdict::WrongAddressOrFunction);
}

void TestSessionCycle::replyCheck() {
    QFETCH(QString, how);
    QFETCH(bool, accepted);
    QFETCH(QString, verdict);
    Harness h;
    h.link->model.Poke(RegOutput, 1);
    QVERIFY(h.Open());
    loadpanel::protocol::Measurement measured;
    connect(&h.session, &ModuleSession::readingAccepted,
            [&measured](const Reading&, const loadpanel::protocol::Measurement& m) { measured = m; });
    h.session.ReadOnce();
    h.Take();
    if (how == QLatin1String("whole")) {
        h.link->Deliver();
    } else if (how == QLatin1String("bytes")) {
        h.link->Deliver(1);
    } else if (how == QLatin1String("in port")) {
        h.link->HoldInPort();
    } else if (how == QLatin1String("half")) {
        h.link->DeliverBytes(QByteArray("\x01\x03\x24\x00", 4));
    } else if (how == QLatin1String("stranger")) {
        const Frame good = h.link->slave.Handle(ReadBlockRequest(1));
        Frame other(good.begin(), good.end() - 2); // the same reply from module 2
        other[0] = 2;
        AppendCrc(other);
        h.link->DeliverBytes(QByteArray(reinterpret_cast<const char*>(other.data()), static_cast<int>(other.size())));
    }
    h.clock.nowMs += 260;
    QVERIFY(h.Fire("Timer1"));
    const QStringList events = h.Take();
    if (!accepted) {
        QCOMPARE(events, (QStringList{"status:" + kError, "checked:Read:" + verdict}));
        QCOMPARE(measured.acceptedMs, std::int64_t{0});
        return;
    }
    const std::string received = h.session.Transcripts().ReceiveText();
    QCOMPARE(received.size(), kReadBlockReplyLength);
    const QString current = QString::fromStdString(DecodeReply(received)->aiShow[0]);
    QCOMPARE(events, (QStringList{"reply:" + QString::fromStdString(received), "reading:" + current, "output:ON",
                                  "status:" + kOk, "checked:Read:" + verdict}));
    QCOMPARE(measured.acceptedMs, h.clock.nowMs);
    QVERIFY(measured.outputOn);
    QCOMPARE(h.session.Values().PowerState, std::int16_t{1});
    QVERIFY(!h.Timer("Timer1")->isActive());
}

void TestSessionCycle::lateBytesAreForgottenByTheNextRequest() {
    Harness h;
    QVERIFY(h.Open());
    h.session.ReadOnce();
    QVERIFY(h.Fire("Timer1"));
    h.link->Deliver(); // after the check
    QCOMPARE(h.session.Transcripts().ReceiveText().size(), kReadBlockReplyLength);
    h.Take();
    h.session.ReadOnce();
    QVERIFY(h.session.Transcripts().ReceiveText().empty());
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().last(), QStringLiteral("checked:Read:") + ReplyVerdictText(ReplyVerdict::WrongAddressOrFunction));
}

void TestSessionCycle::timers() {
    Harness h;
    QCOMPARE(h.Timer("Timer1")->interval(), 160);
    QCOMPARE(h.Timer("Timer2")->interval(), 500);
    QCOMPARE(h.Timer("Timer3")->interval(), 1000);
    QVERIFY(h.Timer("Timer1")->isSingleShot());
    QVERIFY(!h.Timer("Timer2")->isSingleShot());
    QVERIFY(h.Timer("Timer3")->isSingleShot());
    for (const char* name : {"Timer1", "Timer2", "Timer3"}) {
        QCOMPARE(h.Timer(name)->timerType(), Qt::PreciseTimer);
        QVERIFY(!h.Timer(name)->isActive());
    }

    // Acquisition: each tick polls, each check judges, until stopped from its button.
    QVERIFY(h.Open());
    h.session.ToggleAcquisition();
    QVERIFY(h.Timer("Timer2")->isActive());
    for (int poll = 0; poll < 3; ++poll) {
        QVERIFY(h.Fire("Timer2"));
        QVERIFY(h.Timer("Timer1")->isActive());
        h.link->Deliver();
        QVERIFY(h.Fire("Timer1"));
        QVERIFY(!h.Timer("Timer1")->isActive());
    }
    QCOMPARE(h.link->sent.size(), std::size_t{3});
    QCOMPARE(h.Take().count(QStringLiteral("checked:Poll:") + ReplyVerdictText(ReplyVerdict::Accepted)), 3);
    h.session.ToggleAcquisition();
    QCOMPARE(h.Take(), QStringList{"acq:off"});
    QVERIFY(!h.Timer("Timer2")->isActive());

    // The clear's re-read: Timer3 once, then never again.
    h.session.ClearCounters();
    QVERIFY(h.Timer("Timer3")->isActive());
    QVERIFY(h.Fire("Timer1"));
    QVERIFY(h.Fire("Timer3"));
    QVERIFY(!h.Timer("Timer3")->isActive());
    QCOMPARE(h.link->sent.back(), ReadBlockRequest(1));
}

void TestSessionCycle::clearWhileOutputOnOnlyReReads() {
    Harness h;
    QVERIFY(h.Open());
    h.session.SwitchOutput(true);
    QVERIFY(h.Fire("Timer1"));
    h.Take();
    h.session.ClearCounters();
    QVERIFY(h.Take().isEmpty()); // nothing sent, nothing emptied
    QVERIFY(h.Timer("Timer3")->isActive());
    QVERIFY(h.Fire("Timer3"));
    QCOMPARE(h.link->sent.back(), ReadBlockRequest(1));
    QCOMPARE(h.link->sent.size(), std::size_t{2});
}

void TestSessionCycle::switchOutputToAState() {
    Harness h;
    QVERIFY(h.Open());
    h.session.SwitchOutput(true);
    h.session.SwitchOutput(true); // already on: sent again, the caption stays
    h.session.SwitchOutput(false);
    QCOMPARE(h.link->sent,
             (std::vector<Frame>{OutputSwitchRequest(1, 1), OutputSwitchRequest(1, 1), OutputSwitchRequest(1, 0)}));
    const QStringList events = h.Take();
    QCOMPARE(events.count(QStringLiteral("output:ON")), 1);
    QCOMPARE(events.count(QStringLiteral("output:OFF")), 1);
    QVERIFY(!h.session.OutputShownOn());

    // A reading that reports the output on changes PowerState but not whether a clear may be sent.
    h.link->model.Poke(RegOutput, 1);
    h.session.ReadOnce();
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.session.Values().PowerState, std::int16_t{1});
    QVERIFY(!h.Take().contains(QStringLiteral("clear:disabled")));

    // One that reports it off (a protection trip, say) allows a clear again.
    h.session.SwitchOutput(true);
    QVERIFY(h.Fire("Timer1"));
    QVERIFY(h.Take().contains(QStringLiteral("clear:disabled")));
    h.link->model.Poke(RegOutput, 0);
    h.session.ReadOnce();
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    const QStringList afterTrip = h.Take();
    QCOMPARE(afterTrip.mid(afterTrip.indexOf(QStringLiteral("output:OFF"))).first(2),
             (QStringList{"output:OFF", "clear:enabled"}));
}

void TestSessionCycle::presetsFromNumbers() {
    Harness h;
    QVERIFY(h.Open());
    // Through the same limits as typed presets: 7 A is 5 A, 0.05 V is 0.1 V.
    h.session.WritePresets(Presets{7000, 5, 1250}, 3, 1);
    QCOMPARE(h.link->sent.back(), PresetBlockWrite(1, 5000, 10, 1250, 3, 1));
    QVERIFY(h.Take().contains(QStringLiteral("presets:5.000|0.10|12.50")));
    QCOMPARE(h.session.Values().BaudIndex, std::int16_t{3});

    h.session.WritePresets(Presets{300, 300, 300}, 9, 0); // no baud code
    QCOMPARE(h.link->sent.back(), PresetBlockWrite(1, 300, 300, 300, 3, 0));
    QCOMPARE(h.session.Values().BaudIndex, std::int16_t{3});
}

void TestSessionCycle::receiveTextIsBounded() {
    Harness h;
    QVERIFY(h.Open());
    int arrivals = 0;
    connect(&h.session.Transcripts(), &Exchange::bytesArrived, [&arrivals] { ++arrivals; });
    h.session.ReadOnce();
    h.link->Deliver();
    const std::string reply = h.session.Transcripts().ReceiveText();
    // A line that talks on: what is kept is bounded, begins as received, and is refused as too long.
    for (int chunk = 0; chunk < 40; ++chunk) {
        h.link->DeliverBytes(QByteArray(500, '\x55'));
    }
    const std::string& kept = h.session.Transcripts().ReceiveText();
    QCOMPARE(kept.size(), kReadBlockReplyLength + kTranscriptGroupWidth);
    QCOMPARE(kept.substr(0, reply.size()), reply);
    QCOMPARE(arrivals, 2); // the reply and the one group that still fitted
    QCOMPARE(h.session.Transcripts().Judge(), ReplyVerdict::WrongLength);
}

// Touching a preset while a poll's reply is on its way: that reply is still judged, shown and recorded, but
// leaves the presets; the reply of a command, or of a poll sent before any touch, shows them.
void TestSessionCycle::editingPresetsHoldsOnlyThePollInFlight_data() {
    QTest::addColumn<Action>("sent");
    QTest::addColumn<bool>("touched");
    QTest::addColumn<bool>("held");
    QTest::newRow("poll, touched") << Action::Poll << true << true;
    QTest::newRow("poll, untouched") << Action::Poll << false << false;
    QTest::newRow("read, touched") << Action::Read << true << false;
}

void TestSessionCycle::editingPresetsHoldsOnlyThePollInFlight() {
    QFETCH(Action, sent);
    QFETCH(bool, touched);
    QFETCH(bool, held);
    Harness h;
    QVERIFY(h.Open());
    h.session.StartAcquisition();
    std::vector<bool> heldAtReading;
    connect(&h.session, &ModuleSession::readingAccepted, [&](const Reading&, const loadpanel::protocol::Measurement&) {
        heldAtReading.push_back(h.session.PresetsHeld());
    });
    Run(h, sent);
    if (touched) {
        h.session.EditPresets();
        QVERIFY(!h.session.Acquiring());
    }
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(heldAtReading, std::vector<bool>{held});
    QVERIFY(!h.session.PresetsHeld());
    // The next request's reply shows the presets again.
    h.session.ReadOnce();
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(heldAtReading, (std::vector<bool>{held, false}));
}

// One engine answers for the window's exchanges: each request is the bus's until its check, a request refused or
// sent before the check forgets it, and the bus is free again after.
void TestSessionCycle::theCycleRunsOnTheLinesBus() {
    Harness h;
    auto* bus = h.session.findChild<Bus*>();
    QVERIFY(bus != nullptr);
    QVERIFY(h.Open());
    QVERIFY(bus->Idle());
    h.session.ReadOnce();
    QVERIFY(!bus->Idle());
    auto* inFlight = bus->findChild<BusReply*>();
    QVERIFY(inFlight != nullptr);
    QCOMPARE(inFlight->Request(), ReadBlockRequest(1));
    h.link->Deliver();
    QVERIFY(h.Fire("Timer1"));
    QVERIFY(bus->Idle());
    QVERIFY(bus->findChild<BusReply*>() == nullptr);

    // A command before the check: the read is forgotten, the switch goes at once, and only it is checked.
    h.session.ReadOnce();
    h.session.SwitchOutput(true);
    QCOMPARE(h.link->sent.back(), OutputSwitchRequest(1, 1));
    QCOMPARE(bus->findChildren<BusReply*>().size(), qsizetype{1});
    h.link->Deliver();
    h.Take();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().last(), QStringLiteral("checked:PowerSwitch:") + ReplyVerdictText(ReplyVerdict::Accepted));
    QVERIFY(bus->Idle());

    // A refused request forgets the exchange in flight; its check then judges nothing.
    h.session.ReadOnce();
    h.link->Deliver();
    h.session.SetSlaveIdText(QString());
    h.session.ReadOnce();
    QVERIFY(bus->Idle());
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().last(), QStringLiteral("checked:Read:") + ReplyVerdictText(ReplyVerdict::WrongAddressOrFunction));
}

// What the port held before a request (the end of an earlier reply) is dropped as the bus sends, so the reply is
// judged on its own bytes.
void TestSessionCycle::bytesThePortHeldBeforeTheRequestAreNoPartOfItsReply() {
    Harness h;
    QVERIFY(h.Open());
    h.session.ReadOnce();
    h.link->HoldInPort(); // the first reply, still in the port
    h.session.ReadOnce();
    h.link->Deliver();
    h.Take();
    QVERIFY(h.Fire("Timer1"));
    QCOMPARE(h.Take().last(), QStringLiteral("checked:Read:") + ReplyVerdictText(ReplyVerdict::Accepted));
    QCOMPARE(h.session.Transcripts().ReceiveText().size(), kReadBlockReplyLength);
}

QTEST_GUILESS_MAIN(TestSessionCycle)
#include "tst_session_cycle.moc"
