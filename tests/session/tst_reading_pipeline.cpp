// The reading pipeline: a reply decoded once, its events derived once against the module's reading before,
// kept once, and told with them; and the window's session handing those same events to its consumers.

#include "reading_pipeline.h"
#include "registers.h"
#include "requests.h"
#include "session_harness.h"
#include "transcript.h"

#include <QSignalSpy>
#include <QTest>

using namespace loadpanel::session;
using namespace loadpanel::session::testing;
using namespace loadpanel::protocol;

// QSignalSpy keeps every signal argument as a QVariant, and the first test takes an
// AcceptedReading back out of one with value(). The macro specialises a Qt template, so it stands
// at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(loadpanel::session::AcceptedReading)

namespace {

// Handed to Take by the tests themselves, so no clock is involved and each acceptedMs can be
// compared exactly.
constexpr std::int64_t kStartMs = 1'766'400'000'000;

// The module's reply to a read of its block, as the line carries it.
class Module {
public:
    // The same address goes to the slave and into the request Reply builds. They have to agree,
    // since a slave does not answer a request for another address.
    explicit Module(std::uint8_t address = 1) : slave_(model_, address), address_(address) {}
    void Set(int reg, std::uint16_t value) { model_.Poke(reg, value); }
    // Each call puts a new read request to the slave, so registers set since the last call show in
    // the result. It gives transcript text, the form Take reads, not raw bytes.
    std::string Reply() { return TranscriptOf(slave_.Handle(ReadBlockRequest(address_))); }

private:
    // Declared before slave_, which is constructed on it: members are built in the order they are
    // declared.
    ModuleModel model_;
    RtuSlave slave_;
    std::uint8_t address_;
};

} // namespace

// Qt Test runs the private slots as tests and finds the rows of aTripAtTheFirstReading through the
// slot of the same name ending in _data, so the two must be renamed together.
class TestReadingPipeline : public QObject {
    Q_OBJECT

private slots:
    void eachReadingIsKeptOnceAndToldWithItsEvents();
    void aReplyThatDoesNotDecodeIsNoReading();
    void aTripAtTheFirstReading_data();
    void aTripAtTheFirstReading();
    void theReadingBeforeStaysWhereItIsPastABlock();
    void aLineKeepsEachModuleApart();
    void theSessionHandsTheStoresEventsToEveryConsumer();
};

void TestReadingPipeline::eachReadingIsKeptOnceAndToldWithItsEvents() {
    // Address 7 instead of the default 1, so the address check below cannot pass on a default.
    Module module(7);
    ReadingPipeline pipeline(7);
    QSignalSpy told(&pipeline, &ReadingPipeline::accepted);
    QCOMPARE(pipeline.Last(), nullptr);

    // With no reading before it, the first has a null previous and, with the output off and no
    // trip, no events.
    const AcceptedReading* first = pipeline.Take(module.Reply(), kStartMs);
    QVERIFY(first != nullptr);
    QCOMPARE(first->address, std::uint8_t{7});
    QCOMPARE(first->previous, nullptr);
    QCOMPARE(first->events, MeasurementEvents{kEventNone});
    QCOMPARE(first->measurement.acceptedMs, kStartMs);

    module.Set(RegOutput, 1);
    // The output register went from 0 to 1 between the two replies, and that difference is the
    // whole event.
    const AcceptedReading* second = pipeline.Take(module.Reply(), kStartMs + 500);
    QVERIFY(second != nullptr);
    QCOMPARE(second->events, MeasurementEvents{kEventOutputOn});
    QVERIFY(second->reading.outputOn);
    QVERIFY(second->measurement.outputOn);
    QCOMPARE(pipeline.Readings().size(), std::size_t{2});
    // The reading before is the store's, not a copy.
    QCOMPARE(second->previous, &pipeline.Readings()[0]);
    // Compared by address: Last gives the very object the latest Take returned.
    QCOMPARE(pipeline.Last(), second);
    QCOMPARE(pipeline.Readings().back().acceptedMs, kStartMs + 500);
    // Two readings but one mark: the first had no event to mark.
    QCOMPARE(pipeline.Readings().Marks().size(), std::size_t{1});

    QCOMPARE(told.count(), 2);
    // The spy copied the argument when the signal was given. at(1) is the second emission and
    // at(0) its only argument, so this checks what a listener was handed and not what the pipeline
    // holds now.
    const auto toldSecond = told.at(1).at(0).value<AcceptedReading>();
    QCOMPARE(toldSecond.events, MeasurementEvents{kEventOutputOn});
    QCOMPARE(toldSecond.measurement.acceptedMs, kStartMs + 500);
}

void TestReadingPipeline::aReplyThatDoesNotDecodeIsNoReading() {
    ReadingPipeline pipeline(1);
    QSignalSpy told(&pipeline, &ReadingPipeline::accepted);
    // A write's echo passes the reply check but is no read block.
    const std::string echo = TranscriptOf(OutputSwitchRequest(1, 1));
    // Null is the only sign of a failed decode here: nothing is stored, Last stays null and no
    // signal is given.
    QCOMPARE(pipeline.Take(echo, kStartMs), nullptr);
    QVERIFY(pipeline.Readings().empty());
    QCOMPARE(pipeline.Last(), nullptr);
    QCOMPARE(told.count(), 0);
}

// The columns are plain ints; the test casts the first one back to FirstReading and compares
// events as ints.
void TestReadingPipeline::aTripAtTheFirstReading_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("firstEvents");
    QTest::addColumn<int>("laterEvents");
    using First = ReadingPipeline::FirstReading;
    // The window marks a trip it finds; loadctl takes it as the state it found. A trip that comes later is one
    // for both.
    QTest::newRow("window") << static_cast<int>(First::kMarksItsTrip) << int{kEventTripUvlo} << int{kEventTripOpp};
    QTest::newRow("loadctl") << static_cast<int>(First::kTripIsState) << int{kEventNone} << int{kEventTripOpp};
}

// Status 1 is in place before the first reading, then becomes 2. In the window row that gives
// kEventTripUvlo and then kEventTripOpp; in the loadctl row, kEventNone and then kEventTripOpp.
void TestReadingPipeline::aTripAtTheFirstReading() {
    QFETCH(int, first);
    QFETCH(int, firstEvents);
    QFETCH(int, laterEvents);
    Module module;
    module.Set(RegStatus, 1);
    ReadingPipeline pipeline(1, static_cast<ReadingPipeline::FirstReading>(first));
    QCOMPARE(int{pipeline.Take(module.Reply(), kStartMs)->events}, firstEvents);
    // One trip follows another with no untripped reading between them, and the change alone still
    // counts as an event.
    module.Set(RegStatus, 2);
    QCOMPARE(int{pipeline.Take(module.Reply(), kStartMs + 500)->events}, laterEvents);
}

void TestReadingPipeline::theReadingBeforeStaysWhereItIsPastABlock() {
    Module module;
    ReadingPipeline pipeline(1);
    const std::string reply = module.Reply();
    const Measurement* previous = nullptr;
    // More readings than one of the store's blocks holds: the one before is never moved by the next.
    for (int i = 0; i < 5000; ++i) {
        const AcceptedReading* taken = pipeline.Take(reply, kStartMs + 500 * i);
        // On the first pass both are null. After that, previous holds the address the last reading
        // had when it was newest, so a store that moved its elements while growing would fail
        // here.
        QCOMPARE(taken->previous, previous);
        previous = &pipeline.Readings().back();
    }
    QCOMPARE(pipeline.Readings()[4095].acceptedMs, kStartMs + 500 * 4095);
    // The last of 5000 readings has index 4999, so the one before it is index 4998, taken at
    // kStartMs + 500 * 4998.
    QCOMPARE(pipeline.Last()->previous->acceptedMs, kStartMs + 500 * 4998);
}

void TestReadingPipeline::aLineKeepsEachModuleApart() {
    Module one(1);
    Module two(2);
    two.Set(RegOutput, 1);
    LineReadings line;
    // Find only looks and gives null for a module not read yet; For below makes the module's
    // pipeline when it is first asked for.
    QCOMPARE(line.Find(1), nullptr);
    line.For(1).Take(one.Reply(), kStartMs);
    line.For(2).Take(two.Reply(), kStartMs + 10);
    // Module 2's output was on from its first reading. Compared with that one, module 1's second
    // reading would show no change and the event would be missing.
    one.Set(RegOutput, 1);
    // Module 1's events are against its own reading before, not module 2's.
    QCOMPARE(line.For(1).Take(one.Reply(), kStartMs + 500)->events, MeasurementEvents{kEventOutputOn});
    QCOMPARE(line.Find(1)->Readings().size(), std::size_t{2});
    QCOMPARE(line.Find(2)->Readings().size(), std::size_t{1});
    QCOMPARE(line.Find(2)->Last()->address, std::uint8_t{2});
    QCOMPARE(&line.For(1), line.Find(1));
}

// Reads three times through a whole session and checks that the session's signal and the
// pipeline's signal carry the same events in the same order.
void TestReadingPipeline::theSessionHandsTheStoresEventsToEveryConsumer() {
    Harness h;
    QVERIFY(h.Open());
    std::vector<MeasurementEvents> fromSignal;
    std::vector<MeasurementEvents> fromPipeline;
    std::vector<const Measurement*> previous;
    connect(&h.session, &ModuleSession::readingAccepted,
            [&](const Reading&, const Measurement&, MeasurementEvents events) { fromSignal.push_back(events); });
    connect(&h.session.Pipeline(), &ReadingPipeline::accepted, [&](const AcceptedReading& taken) {
        fromPipeline.push_back(taken.events);
        previous.push_back(taken.previous);
    });
    // One full cycle: ReadOnce sends the request, Deliver brings the reply in, and firing Timer1
    // runs the check that accepts it. The result is false if the timer was not running.
    const auto read = [&h] {
        h.session.ReadOnce();
        h.link->Deliver();
        return h.Fire("Timer1");
    };
    QVERIFY(read());
    h.link->model.Poke(RegOutput, 1);
    QVERIFY(read());
    // Both registers change before one read, and the expected list has only kEventTripOpp for it:
    // an output that goes off together with a trip is told as the trip.
    h.link->model.Poke(RegOutput, 0);
    h.link->model.Poke(RegStatus, 2);
    QVERIFY(read());

    const std::vector<MeasurementEvents> expected{kEventNone, kEventOutputOn, kEventTripOpp};
    QCOMPARE(fromSignal, expected);
    QCOMPARE(fromPipeline, expected);
    const MeasurementStore& kept = h.session.Readings();
    QCOMPARE(kept.size(), std::size_t{3});
    // Pointers again, not values: each reading's previous is the element in the session's own
    // store, null for the first.
    QCOMPARE(previous, (std::vector<const Measurement*>{nullptr, &kept[0], &kept[1]}));
    QCOMPARE(h.session.Pipeline().Last()->address, std::uint8_t{1});
}

QTEST_GUILESS_MAIN(TestReadingPipeline)
#include "tst_reading_pipeline.moc"
