// The line's one bus on a fake link: when an exchange ends under each policy, what it reports, what is sent again,
// and that the frames of several modules go one at a time in the order submitted.
#include "bus.h"
#include "exchange_problem.h"
#include "language.h"
#include "requests.h"
#include "session_harness.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <utility>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;
using loadpanel::protocol::DataClearRequest;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::ReplyVerdict;
using loadpanel::protocol::WithCrc;
using Outcome = BusReply::Outcome;

namespace {

// Long enough that a reply that reports ended by its bytes, not by this wait.
constexpr int kNeverMs = 60000;
// Serves two ends: the reply wait of an exchange that is meant to time out, and the pause after
// which a test concludes that nothing more has happened.
constexpr int kShortMs = 40;

// Sets no end, so the exchange ends by BusPolicy's default; the tests of the window's policy set
// End::WhenChecked themselves. retries counts the tries after the first, so 2 allows three sends,
// and it takes effect only when read is true.
BusPolicy WhenComplete(int waitMs, bool read = true, int retries = 0) {
    BusPolicy policy;
    policy.waitMs = waitMs;
    policy.read = read;
    policy.retries = retries;
    return policy;
}

// The QByteArray copies the frame's bytes, so a temporary Frame may be passed in.
QByteArray BytesOf(const Frame& frame) {
    return {reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size())};
}

// What a reply came to, taken when it reports; nothing is kept of the reply itself, which the bus deletes.
struct Seen {
    bool reported = false;
    // Counted as well as flagged, so a test can tell one report from two.
    int reports = 0;
    Outcome outcome = Outcome::Pending;
    ReplyVerdict verdict = ReplyVerdict::NoReply;
    QByteArray bytes;
    // Counts the first send too: an exchange that was never repeated shows 1.
    int tries = 0;
    QString problem;
};

// Connects only after Submit has returned, which works because an exchange does not report from
// inside Submit. The handler copies everything out while the reply still exists; the shared Seen
// then lives on for the test after the bus has deleted the reply.
std::shared_ptr<Seen> Watch(BusReply* reply) {
    auto seen = std::make_shared<Seen>();
    QObject::connect(reply, &BusReply::finished, [reply, seen] {
        seen->reported = true;
        ++seen->reports;
        seen->outcome = reply->Result();
        seen->verdict = reply->Verdict();
        seen->bytes = reply->Bytes();
        seen->tries = reply->Tries();
        seen->problem = ExchangeProblem::Of(*reply);
    });
    return seen;
}

} // namespace

class BusTest : public QObject {
    Q_OBJECT

    QStringList events;
    // The link is declared before the bus that is built on it, so it is also destroyed after it.
    std::unique_ptr<FakeLink> link;
    FakeClock clock{events};
    std::unique_ptr<Bus> bus;

private slots:
    // Runs before each test. A new link and bus mean that a lost device, a changed slave address
    // or a list of sent frames does not carry over. The link is opened by hand because a closed
    // one refuses frames.
    void init() {
        events.clear();
        link = std::make_unique<FakeLink>(events);
        link->open = true;
        bus = std::make_unique<Bus>(*link, clock);
    }

    // The bus goes first because it was built on the link.
    void cleanup() {
        bus.reset();
        link.reset();
    }

    void aWholeReplyEndsTheExchangeAtOnce() {
        const auto seen = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        QVERIFY(!seen->reported); // never from inside Submit
        QTRY_COMPARE(link->sent.size(), std::size_t{1});
        // The 41 bytes are 3 of header, 36 of data and 2 of CRC. In pieces of 7 they arrive as
        // five full pieces and one of 6, so the bus has to put them together and end only on the
        // last.
        link->Deliver(7);
        QTRY_VERIFY(seen->reported);
        QCOMPARE(seen->outcome, Outcome::Complete);
        QCOMPARE(seen->verdict, ReplyVerdict::Accepted);
        QCOMPARE(seen->bytes.size(), 41);
        QCOMPARE(seen->tries, 1);
        QVERIFY(seen->problem.isEmpty());
        // Gives a second report time to turn up before the count is checked.
        QTest::qWait(kShortMs);
        QCOMPARE(seen->reports, 1);
    }

    // Both frames go to address 1, the one the slave answers; what is tested is the order and that
    // the second waits its turn.
    void severalModulesGoOneAtATimeInOrder() {
        const auto first = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        const auto second = Watch(bus->Submit(DataClearRequest(1), WhenComplete(kNeverMs, false)));
        QTRY_COMPARE(link->sent.size(), std::size_t{1});
        QTest::qWait(kShortMs);
        QCOMPARE(link->sent.size(), std::size_t{1}); // the second waits for the first's reply
        QCOMPARE(link->sent[0], ReadBlockRequest(1));
        link->Deliver();
        QTRY_COMPARE(link->sent.size(), std::size_t{2});
        QCOMPARE(link->sent[1], DataClearRequest(1));
        // Not waited for: the first exchange has already reported by the time the second frame is
        // out.
        QVERIFY(first->reported);
        QVERIFY(!second->reported);
        link->Deliver();
        QTRY_VERIFY(second->reported);
        QCOMPARE(second->verdict, ReplyVerdict::Accepted);
    }

    // Both get two retries, and only the read flag differs. The read goes out three times and the
    // write once, which makes the four frames counted at the end.
    void aSilentModuleTimesOutAndReadsAreTriedAgainButWritesNever() {
        link->slave.SetAddress(9); // nobody answers address 1
        const auto read = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kShortMs, true, 2)));
        const auto write = Watch(bus->Submit(DataClearRequest(1), WhenComplete(kShortMs, false, 2)));
        // Waiting for the write is enough, since it is queued behind the read and cannot go out
        // before the read has used up its tries.
        QTRY_VERIFY(write->reported);
        QCOMPARE(read->outcome, Outcome::TimedOut);
        QCOMPARE(read->verdict, ReplyVerdict::NoReply);
        QCOMPARE(read->tries, 3);
        QCOMPARE(write->outcome, Outcome::TimedOut);
        QCOMPARE(write->tries, 1);
        QCOMPARE(link->sent.size(), std::size_t{4});
        QCOMPARE(write->problem.isEmpty(), false);
    }

    void aReadTriedAgainReportsTheTryThatWorked() {
        const auto seen = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kShortMs, true, 1)));
        // A second frame means that the first 40 ms wait ran out. The reply has to be handed over
        // within the second wait, as one retry allows no third try.
        QTRY_COMPARE(link->sent.size(), std::size_t{2}); // the first try's reply never came
        link->Deliver();
        QTRY_VERIFY(seen->reported);
        QCOMPARE(seen->verdict, ReplyVerdict::Accepted);
        QCOMPARE(seen->tries, 2);
    }

    void tooLittleIsIncompleteAndAnExceptionEndsAtOnce() {
        const auto cut = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kShortMs)));
        QTRY_COMPARE(link->sent.size(), std::size_t{1});
        // Taken from the slave directly, because the test needs to cut the reply and Deliver would
        // hand over all of it.
        const QByteArray reply = BytesOf(link->slave.Handle(ReadBlockRequest(1)));
        link->DeliverBytes(reply.left(10));
        QTRY_VERIFY(cut->reported);
        QCOMPARE(cut->outcome, Outcome::TimedOut);
        // Ten good bytes of 41 count as Incomplete, where complete silence counts as NoReply; what
        // did arrive is still reported.
        QCOMPARE(cut->verdict, ReplyVerdict::Incomplete);
        QCOMPARE(cut->bytes, reply.left(10));

        const auto refused = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        QTRY_COMPARE(link->sent.size(), std::size_t{2});
        // A Modbus exception repeats the function code with its top bit set, 0x03 becoming 0x83,
        // followed by the exception code. With the CRC it has 5 bytes, and it ends the exchange
        // without waiting for the length of a read block.
        link->DeliverBytes(BytesOf(WithCrc({0x01, 0x83, 0x02})));
        QTRY_VERIFY(refused->reported);
        QCOMPARE(refused->outcome, Outcome::Complete);
        QCOMPARE(refused->verdict, ReplyVerdict::Exception);
        QVERIFY(refused->problem.contains(QStringLiteral("2"))); // the exception's code
    }

    void bytesBeforeTheSendAreNoPartOfTheReply() {
        // These two bytes look like the start of a read reply. Counted in, they would make 43
        // bytes instead of 41 and spoil the check.
        link->DeliverBytes(QByteArray("\x01\x03", 2));
        link->HoldInPort();
        const auto seen = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        QTRY_COMPARE(link->sent.size(), std::size_t{1});
        link->Deliver();
        QTRY_VERIFY(seen->reported);
        QCOMPARE(seen->verdict, ReplyVerdict::Accepted);
        QCOMPARE(seen->bytes.size(), 41);
    }

    // The first exchange still has five retries when the device goes, yet ends after one try. The
    // second is ended without having been sent, so the link has seen one frame in all.
    void aLostDeviceEndsTheExchangeAndEveryOneAfterUntilReopened() {
        const auto first = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs, true, 5)));
        const auto second = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        QTRY_COMPARE(link->sent.size(), std::size_t{1});
        link->Lose();
        QTRY_VERIFY(second->reported);
        QCOMPARE(first->outcome, Outcome::DeviceLost);
        QCOMPARE(first->tries, 1);
        QCOMPARE(second->outcome, Outcome::DeviceLost);
        QCOMPARE(link->sent.size(), std::size_t{1});
        QVERIFY(bus->Lost());

        // open is a plain field of the fake link; the bus learns that the port is back through
        // PortReopened.
        link->open = true;
        bus->PortReopened();
        const auto third = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
        QTRY_COMPARE(link->sent.size(), std::size_t{2});
        link->Deliver();
        QTRY_VERIFY(third->reported);
        QCOMPARE(third->verdict, ReplyVerdict::Accepted);
    }

    void aFrameThePortWillNotTakeIsRefusedAndNotTriedAgain() {
        link->open = false;
        const auto seen = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs, true, 3)));
        QTRY_VERIFY(seen->reported);
        QCOMPARE(seen->outcome, Outcome::Refused);
        // The fake link writes down a frame it refuses too, so a single entry means a single try
        // in spite of the three retries.
        QCOMPARE(link->sent.size(), std::size_t{1});
    }

    // The window's policy: nothing ends the exchange but its owner's check, which reports before it returns.
    void aCheckedExchangeEndsAtItsCheckAndReportsThere() {
        BusPolicy policy;
        policy.end = BusPolicy::End::WhenChecked;
        policy.waitMs = 10; // no timer of the bus's own runs out
        BusReply* reply = bus->Submit(ReadBlockRequest(1), policy);
        QCOMPARE(link->sent.size(), std::size_t{1}); // an idle line sends at once
        const auto seen = Watch(reply);
        link->Deliver();
        // Waits 40 ms, well past the policy's 10, with the whole reply already in: neither the
        // bytes nor the time may end the exchange.
        QTest::qWait(kShortMs);
        QVERIFY(!seen->reported);
        QVERIFY(!bus->Idle());
        // Reports before it returns, so the results are compared without running the event loop.
        // The bus deletes the reply afterwards, and the pointer is used again only once a new
        // Submit has set it.
        bus->Check(reply);
        QCOMPARE(seen->reports, 1);
        QCOMPARE(seen->outcome, Outcome::Complete);
        QCOMPARE(seen->verdict, ReplyVerdict::Accepted);
        QCOMPARE(seen->bytes.size(), 41);
        QVERIFY(bus->Idle());

        // A reply in the port whose receive event has not come is taken at the check; from another module or
        // nothing at all is the window's verdict.
        reply = bus->Submit(ReadBlockRequest(1), policy);
        const auto held = Watch(reply);
        link->HoldInPort();
        bus->Check(reply);
        QCOMPARE(held->verdict, ReplyVerdict::Accepted);
        link->slave.SetAddress(9);
        reply = bus->Submit(ReadBlockRequest(1), policy);
        const auto silent = Watch(reply);
        link->Deliver();
        bus->Check(reply);
        // The slave is at address 9 and stays silent. Under this policy that is a Complete
        // exchange with WrongAddressOrFunction, not TimedOut with NoReply as when the bus itself
        // waits.
        QCOMPARE(silent->outcome, Outcome::Complete);
        QCOMPARE(silent->verdict, ReplyVerdict::WrongAddressOrFunction);
        link->slave.SetAddress(1);

        // A lost device is reported at the check too, with what came judged as the window judges it.
        reply = bus->Submit(ReadBlockRequest(1), policy);
        const auto lost = Watch(reply);
        // No bytes came before the loss, so the verdict is again the one for an empty reply; the
        // outcome alone tells that the device went.
        link->Lose();
        QTest::qWait(kShortMs);
        QVERIFY(!lost->reported);
        bus->Check(reply);
        QCOMPARE(lost->outcome, Outcome::DeviceLost);
        QCOMPARE(lost->verdict, ReplyVerdict::WrongAddressOrFunction);
        QTest::qWait(kShortMs);
        QCOMPARE(lost->reports, 1);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, bus->Check(nullptr));
    }

    // The first exchange ends only by its owner's hand, so the second would stay queued behind it
    // if it were not withdrawn.
    void aWithdrawnExchangeNeverReportsAndTheNextGoesAtOnce() {
        BusPolicy checked;
        checked.end = BusPolicy::End::WhenChecked;
        BusReply* first = bus->Submit(ReadBlockRequest(1), checked);
        const auto forgotten = Watch(first);
        const auto next = Watch(bus->Submit(DataClearRequest(1), WhenComplete(kNeverMs, false)));
        QCOMPARE(link->sent.size(), std::size_t{1}); // queued behind the first
        bus->Withdraw(first);
        // Compared without waiting: Withdraw sends the next frame before it returns.
        QCOMPARE(link->sent.size(), std::size_t{2});
        // The link answers the last frame sent, which is now the clear, so its reply is judged
        // against the right request.
        link->Deliver();
        QTRY_VERIFY(next->reported);
        QCOMPARE(next->verdict, ReplyVerdict::Accepted);
        QVERIFY(!forgotten->reported);
    }

    // An exception's name is told in the operator's language, as the rest of the text around it.
    void anExceptionIsNamedInTheLanguageInUse() {
        const std::pair<loadpanel::i18n::Language, QString> cases[] = {
            {loadpanel::i18n::Language::Chinese, QStringLiteral("模块 1 拒绝了请求：异常 2（非法数据地址）")},
            {loadpanel::i18n::Language::English,
             QStringLiteral("module 1 refused the request: exception 2 (illegal data address)")},
        };
        for (const auto& [language, expected] : cases) {
            // Set before the exchange reports, because the problem text is made in Watch's handler
            // at that moment.
            loadpanel::i18n::UseLanguage(language);
            const auto refused = Watch(bus->Submit(ReadBlockRequest(1), WhenComplete(kNeverMs)));
            // Hands in an exception in place of the slave's own reply, which is never delivered.
            // No wait for the send is needed, as an idle line sends at once.
            link->DeliverBytes(BytesOf(WithCrc({0x01, 0x83, 0x02})));
            QTRY_VERIFY(refused->reported);
            QCOMPARE(refused->problem, expected);
        }
        // The language does not belong to the link or bus that init makes anew, so it is set back
        // here by hand.
        loadpanel::i18n::UseLanguage(loadpanel::i18n::Language::Chinese);
    }
};

// Runs the tests under a QCoreApplication: the bus's timers get their event loop and no display is
// needed.
QTEST_GUILESS_MAIN(BusTest)
#include "tst_session_bus.moc"
