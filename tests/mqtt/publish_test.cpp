// Readings, state, events and status as a subscriber of a real broker sees them.
#include "bench_support.h"
#include "schema_check.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimer>

#include <set>

namespace loadpanel::mqtt::testing {
namespace {

// A fixed start, in milliseconds since the epoch, so that each expected time_ms can be worked out
// by adding an offset. Tests that let real time pass for a gap take the current clock instead.
constexpr std::int64_t kStartMs = 1'790'000'000'000;

// Every payload of a topic, one a line, for the schema check.
std::string PayloadLines(const std::vector<Subscriber::Message>& messages) {
    // Each payload is ended by a newline, the last one too, so a payload must not hold a line
    // break of its own or it would count as two documents. No messages give an empty string.
    std::string lines;
    for (const auto& message : messages) {
        lines += message.payload.toStdString() + "\n";
    }
    return lines;
}

std::vector<std::string> EventWordsOf(const std::vector<Subscriber::Message>& messages) {
    std::vector<std::string> words;
    for (const auto& message : messages) {
        // A payload without an event field gives an empty word, so the list stays as long as the
        // messages and the fault shows in the comparison.
        words.push_back(message.Json().value("event").toString().toStdString());
    }
    return words;
}

// Events come from the difference between a reading and the one before it. Four readings therefore
// give three events: the first has nothing to be compared with, and each later one changes the
// output, the protection or the counters.
TEST(PublishTest, ReadingsEventsAndStateArriveAsJson) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/#"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs, false), kSamplePresets);
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 500, true), kSamplePresets);           // on
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 1000, false, 1, 150), kSamplePresets); // UVLO trip
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 1500, false, 1, 0),
                 kSamplePresets); // counters cleared

    // These are ASSERTs because the checks below index into the lists and would run past the end
    // if a message had not arrived. Topics are waited for one by one, as the arrival of one says
    // nothing about another.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 4));
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 3));
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/state", 4));
    const auto readings = sub.On("loadpanel/b1/1/reading");
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)");
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const QJsonObject json = readings[i].Json();
        // The sequence counts from 1, so the reading at index 2 carries seq 3.
        EXPECT_EQ(json.value("seq").toInt(), static_cast<int>(i + 1));
        EXPECT_EQ(json.value("bench").toString(), "b1");
        EXPECT_EQ(json.value("address").toInt(), 1);
        // The readings were published 500 ms apart: the one at index 2 must carry kStartMs + 1000.
        const std::int64_t ms = kStartMs + 500 * static_cast<std::int64_t>(i);
        EXPECT_EQ(json.value("time_ms").toInteger(), ms);
        EXPECT_TRUE(iso.match(json.value("time").toString()).hasMatch()) << json.value("time").toString().toStdString();
        // The text carries its own offset from UTC, so reading it back gives the same instant in
        // whatever time zone the test runs, exact to the millisecond.
        EXPECT_EQ(QDateTime::fromString(json.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
        EXPECT_DOUBLE_EQ(json.value("voltage_v").toDouble(), 3.71);
        EXPECT_DOUBLE_EQ(json.value("cutoff_v").toDouble(), 3.0);
        EXPECT_DOUBLE_EQ(json.value("set_current_a").toDouble(), 1.0);
        EXPECT_DOUBLE_EQ(json.value("power_limit_w").toDouble(), 25.0);
        EXPECT_FALSE(readings[i].retained);
    }
    EXPECT_DOUBLE_EQ(readings[1].Json().value("current_a").toDouble(), 1.0);
    // 3.71 V at 1.0 A is 3.71 W.
    EXPECT_DOUBLE_EQ(readings[1].Json().value("power_w").toDouble(), 3.71);
    // The 150 given to the third sample comes out as 0.15 Ah. The 540 s below fit it: they are
    // 0.15 h, the time 1.0 A takes to draw 0.15 Ah.
    EXPECT_DOUBLE_EQ(readings[2].Json().value("capacity_ah").toDouble(), 0.15);
    EXPECT_DOUBLE_EQ(readings[2].Json().value("energy_wh").toDouble(), 0.555);
    EXPECT_EQ(readings[2].Json().value("protection").toString(), "UVLO");
    EXPECT_EQ(readings[2].Json().value("discharge_time_s").toInt(), 540);
    EXPECT_EQ(readings[0].Json().value("protection").toString(), "none");

    const auto events = sub.On("loadpanel/b1/1/event");
    // The third reading both switches the output off and brings the protection, yet it is told as
    // one trip_uvlo, without an output_off beside it.
    EXPECT_EQ(EventWordsOf(events), (std::vector<std::string>{"output_on", "trip_uvlo", "clear"}));
    // Each word is at once the name of the schema and the last level of the topic. An empty result
    // means that no payload broke its schema.
    for (const char* shape : {"reading", "state", "event"}) {
        EXPECT_EQ(loadpanel::testing::SchemaProblems(
                      shape, PayloadLines(sub.On(QStringLiteral("loadpanel/b1/1/") + QLatin1String(shape))),
                      loadpanel::testing::Documents::Lines),
                  "")
            << shape;
    }
    // An event carries the seq and time of the reading that caused it, not a count of its own: the
    // output went on with reading 2 and tripped with reading 3, which was taken at kStartMs +
    // 1000.
    EXPECT_EQ(events[0].Json().value("seq").toInt(), 2);
    EXPECT_EQ(events[1].Json().value("seq").toInt(), 3);
    EXPECT_EQ(events[1].Json().value("time_ms").toInteger(), kStartMs + 1000);

    // A late subscriber gets the latest reading as the retained state.
    Subscriber late(broker.Port(), {"loadpanel/b1/1/state", "loadpanel/b1/status"});
    // There is no wait here, so the check relies on the subscriber's constructor returning with
    // the retained messages already collected.
    const auto state = late.On("loadpanel/b1/1/state");
    // Four states were published, but a broker keeps only the last retained message of a topic, so
    // a newcomer gets one, with seq 4.
    ASSERT_EQ(state.size(), 1u);
    EXPECT_TRUE(state[0].retained);
    EXPECT_EQ(state[0].Json().value("seq").toInt(), 4);
    EXPECT_EQ(state[0].Json().value("answering").toBool(), true);
    EXPECT_EQ(state[0].Json().value("test").toString(), "idle");
    const auto status = late.On("loadpanel/b1/status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].retained);
    EXPECT_EQ(status[0].payload, "online");
}

// One publisher serves three addresses. The sequence is kept per module, so each starts at 1,
// while the status topic sits above the addresses and belongs to the bench as a whole.
TEST(PublishTest, ModulesOfOneBenchShareTheConnectionAndTheStatus) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/#"});
    auto publisher = StartedPublisher(SettingsFor(broker, "rig-2"));
    for (int address : {1, 2, 3}) {
        feed.Publish(*publisher, address, SampleMeasurement(kStartMs + address), kSamplePresets);
    }
    for (const char* topic : {"loadpanel/rig-2/1/reading", "loadpanel/rig-2/2/reading", "loadpanel/rig-2/3/reading"}) {
        ASSERT_TRUE(sub.WaitForCount(topic, 1)) << topic;
        EXPECT_EQ(sub.On(topic)[0].Json().value("seq").toInt(), 1) << topic;
    }
    // Three modules have published by now, but the bench went online once.
    EXPECT_EQ(sub.On("loadpanel/rig-2/status").size(), 1u);
    // A clean disconnect makes the broker discard the last will, so the "offline" seen here has to
    // be published by Stop itself. The will is tried separately by killing a bench.
    publisher->Stop();
    ASSERT_TRUE(sub.WaitForCount("loadpanel/rig-2/status", 2));
    EXPECT_EQ(sub.On("loadpanel/rig-2/status").back().payload, "offline");
}

// The JSON text given at the start and stop must arrive as an object inside the event, under
// "settings" and "summary", not as a quoted string.
TEST(PublishTest, TestStartAndStopCarryTheirSettingsAndSummary) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/#"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs), kSamplePresets);
    publisher->PublishCapacityStart(1, R"({"label":"cell 7","current_a":1.0})");
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 500), kSamplePresets);
    publisher->PublishCapacityStop(1, R"({"stop_reason":"trip_uvlo","capacity_ah":2.345})");
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 2));
    const auto events = sub.On("loadpanel/b1/1/event");
    EXPECT_EQ(EventWordsOf(events), (std::vector<std::string>{"test_start", "test_stop"}));
    EXPECT_EQ(events[0].Json().value("settings").toObject().value("label").toString(), "cell 7");
    EXPECT_DOUBLE_EQ(events[1].Json().value("summary").toObject().value("capacity_ah").toDouble(), 2.345);
    // The events have arrived, but the state is another topic and may lag behind. Waiting for
    // "finished" as the last state makes the list below complete.
    ASSERT_TRUE(SpinUntil([&] {
        const auto states = sub.On("loadpanel/b1/1/state");
        return !states.empty() && states.back().Json().value("test").toString() == "finished";
    }));
    std::vector<QString> tests;
    for (const auto& state : sub.On("loadpanel/b1/1/state")) {
        tests.push_back(state.Json().value("test").toString());
    }
    // Start and stop each publish a state at once, without waiting for a reading. The order is
    // first reading, start, second reading, stop, so "running" appears twice.
    EXPECT_EQ(tests, (std::vector<QString>{"idle", "running", "running", "finished"}));
}

// A program's steps: an event at each start and end, the step in the state until the program's stop.
TEST(PublishTest, ProgramStepsAreEventsAndTheStepIsInTheState) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/1/event", "loadpanel/b1/1/state"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs), kSamplePresets);
    publisher->PublishCapacityStart(1, R"({"label":"cell"})");
    publisher->PublishStepStart(1, 1, "cp");
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 500), kSamplePresets);
    publisher->PublishStepEnd(1, 1, "cp", "voltage_below", 12.34567, 0.1234, 0.4567);
    publisher->PublishStepStart(1, 2, "rest");
    // Step 2 is not ended before the stop, so no step_end is expected for it: five events, and the
    // stop alone must take the step out of the state.
    publisher->PublishCapacityStop(1, R"({"stop_reason":"completed"})");
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 5));
    const auto events = sub.On("loadpanel/b1/1/event");
    EXPECT_EQ(EventWordsOf(events),
              (std::vector<std::string>{"test_start", "step_start", "step_end", "step_start", "test_stop"}));
    const QJsonObject end = events[2].Json();
    EXPECT_EQ(end.value("step").toInt(), 1);
    EXPECT_EQ(end.value("kind").toString(), "cp");
    EXPECT_EQ(end.value("cause").toString(), "voltage_below");
    // Numbers are rounded to three decimals on the way out: 12.34567 becomes 12.346, and 0.1234
    // becomes 0.123.
    EXPECT_DOUBLE_EQ(end.value("duration_s").toDouble(), 12.346);
    EXPECT_DOUBLE_EQ(end.value("capacity_ah").toDouble(), 0.123);
    EXPECT_EQ(events[3].Json().value("kind").toString(), "rest");
    ASSERT_TRUE(SpinUntil([&] {
        const auto states = sub.On("loadpanel/b1/1/state");
        return !states.empty() && states.back().Json().value("test").toString() == "finished";
    }));
    std::vector<int> steps;
    for (const auto& state : sub.On("loadpanel/b1/1/state")) {
        // A state without a step has no such field and counts as 0 here, which no real step uses
        // since the steps start at 1.
        steps.push_back(state.Json().value("step").toInt(0));
    }
    // idle, running, step 1, its reading, step 2, finished without a step.
    EXPECT_EQ(steps, (std::vector<int>{0, 0, 1, 1, 2, 0}));
    EXPECT_EQ(sub.On("loadpanel/b1/1/state")[4].Json().value("step_kind").toString(), "rest");
    // The step events and the states against their schemas (the settings and summary above are stand-ins).
    const std::vector<Subscriber::Message> stepEvents(events.begin() + 1, events.begin() + 4);
    EXPECT_EQ(
        loadpanel::testing::SchemaProblems("event", PayloadLines(stepEvents), loadpanel::testing::Documents::Lines),
        "");
    EXPECT_EQ(loadpanel::testing::SchemaProblems("state", PayloadLines(sub.On("loadpanel/b1/1/state")),
                                                 loadpanel::testing::Documents::Lines),
              "");
}

TEST(PublishTest, AModuleThatStopsAnsweringIsAGapInStateAndEvents) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/1/event", "loadpanel/b1/1/state"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    // Silence counts as a gap only while the module is polled, so without this call the wait below
    // would run out.
    publisher->SetPolling(1, true);
    // The measurement is stamped with the real clock, as the test then lets real time pass until
    // the silence is noticed.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    feed.Publish(*publisher, 1, SampleMeasurement(now), kSamplePresets);
    // Nothing more while polled: after the gap time the module is marked as not answering.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 1, 5000));
    const QJsonObject begin = sub.On("loadpanel/b1/1/event")[0].Json();
    EXPECT_EQ(begin.value("event").toString(), "gap");
    EXPECT_EQ(begin.value("phase").toString(), "begin");
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/state", 2));
    // The default of true makes a missing field fail the check. The check after the gap uses false
    // for the same reason.
    EXPECT_FALSE(sub.On("loadpanel/b1/1/state").back().Json().value("answering").toBool(true));

    feed.Publish(*publisher, 1, SampleMeasurement(now + 3000), kSamplePresets);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 2));
    const QJsonObject end = sub.On("loadpanel/b1/1/event")[1].Json();
    EXPECT_EQ(end.value("phase").toString(), "end");
    // The length is taken from the times of the two readings, now and now + 3000, and not from how
    // long the test really waited.
    EXPECT_DOUBLE_EQ(end.value("gap_s").toDouble(), 3.0);
    EXPECT_EQ(loadpanel::testing::SchemaProblems("event", PayloadLines(sub.On("loadpanel/b1/1/event")),
                                                 loadpanel::testing::Documents::Lines),
              "");
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/state", 3));
    EXPECT_TRUE(sub.On("loadpanel/b1/1/state").back().Json().value("answering").toBool(false));
}

TEST(PublishTest, APauseInPollingIsNoGap) {
    Feed feed;
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/b1/1/event", "loadpanel/b1/1/reading"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    publisher->SetPolling(1, true);
    feed.Publish(*publisher, 1, SampleMeasurement(now), kSamplePresets);
    publisher->SetPolling(1, false);
    // The condition never holds, so this is a plain delay of 2.5 s that keeps the event loop
    // running; its result is of no interest.
    SpinUntil([] { return false; }, 2500); // longer than a gap, not polled
    publisher->SetPolling(1, true);
    // Stamped 60 s after the last reading, this would be a gap if only the two times were
    // compared. The pause in polling between them has to cancel that.
    feed.Publish(*publisher, 1, SampleMeasurement(now + 60000), kSamplePresets);
    publisher->PublishCapacityStart(1, "{}"); // an event after the reading, to know the broker has passed it
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 1));
    // A gap event would have come ahead of test_start on the same topic, so the exact list also
    // proves that there was none.
    EXPECT_EQ(EventWordsOf(sub.On("loadpanel/b1/1/event")), std::vector<std::string>{"test_start"});
}

TEST(PublishTest, ReadingsWaitForTheBrokerAndABoundedQueueCountsTheDrop) {
    Feed feed;
    // A persistent subscription, made before the broker goes: the publisher may flush its queue the moment the
    // broker is back, before a new subscriber could have subscribed.
    Broker broker({"allow_anonymous true"}, true);
    const QStringList topics{"loadpanel/b1/1/reading", "loadpanel/b1/1/event"};
    // Without -c the broker would forget the session on disconnect, and without a fixed id it
    // could not tell that the later subscriber is the same client. Both subscribers must use the
    // same options.
    const QStringList persistent{"-c", "-i", "loadpanel-test-queue"};
    { Subscriber early(broker.Port(), topics, persistent); }
    BrokerSettings settings = SettingsFor(broker);
    settings.queueLimit = 5;
    // The broker has to be down before the publisher starts, or the first readings would go
    // straight out instead of filling the queue.
    broker.Stop();
    auto publisher = StartedPublisher(settings, nullptr, false);
    for (int i = 0; i < 8; ++i) {
        feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 500 * i), kSamplePresets);
    }
    EXPECT_FALSE(publisher->Connected());
    // Eight readings against a limit of five leave three dropped.
    EXPECT_EQ(publisher->Dropped(), 3u);
    broker.Start();
    Subscriber sub(broker.Port(), topics, persistent);
    ASSERT_TRUE(SpinUntil([&] { return publisher->Connected(); }, 15000));
    // This ninth reading is published once the connection is up, to show that the numbering goes
    // on after the outage.
    feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 5000), kSamplePresets);
    // The broker's log says which side lost a message, should one go missing.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/reading", 6)) << broker.Log().toStdString();
    ASSERT_TRUE(sub.WaitForCount("loadpanel/b1/1/event", 1)) << broker.Log().toStdString();
    std::vector<int> seqs;
    for (const auto& message : sub.On("loadpanel/b1/1/reading")) {
        seqs.push_back(message.Json().value("seq").toInt());
    }
    // The queue keeps the oldest: 1 to 5 stay and 6 to 8 are dropped. Dropped readings still use
    // up their numbers, so the next is 9 and a subscriber can see the hole.
    EXPECT_EQ(seqs, (std::vector<int>{1, 2, 3, 4, 5, 9}));
    const QJsonObject dropped = sub.On("loadpanel/b1/1/event")[0].Json();
    EXPECT_EQ(dropped.value("event").toString(), "dropped");
    EXPECT_EQ(dropped.value("count").toInt(), 3);
    EXPECT_EQ(dropped.value("queue_limit").toInt(), 5);
}

TEST(PublishTest, BrokerRestartMidRunLosesNoReadingAndKeepsTheOrder) {
    Feed feed;
    Broker broker({"allow_anonymous true"}, true);
    // The fixed id and the kept session let the broker hold readings for this subscriber while its
    // connection is down.
    Subscriber sub(broker.Port(), {"loadpanel/b1/1/reading"}, {"-c", "-i", "loadpanel-test-persistent"});
    auto publisher = StartedPublisher(SettingsFor(broker));
    // At one reading every 20 ms the run takes about 3 s, and the broker is away for about the
    // middle second, from reading 50 to reading 100.
    constexpr int kReadings = 150;
    int published = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ++published;
        // The counter is raised first, so its value equals the seq this reading will get.
        feed.Publish(*publisher, 1, SampleMeasurement(kStartMs + 20 * published), kSamplePresets);
        if (published == 50) {
            // The broker goes down right after reading 50 was handed over, so that one may still
            // be on its way when the connection breaks.
            broker.Stop();
        } else if (published == 100) {
            broker.Start();
        } else if (published == kReadings) {
            poll.stop();
        }
    });
    poll.start(20);
    ASSERT_TRUE(SpinUntil([&] { return published == kReadings; }, 30000));
    // A message can be delivered again when the connection broke before it was acknowledged.
    // Repeats are skipped and the first arrival decides the order: 49, 50, 50, 51 becomes 49, 50,
    // 51.
    auto seqs = [&] {
        std::vector<int> order;
        std::set<int> seen;
        for (const auto& message : sub.On("loadpanel/b1/1/reading")) {
            const int seq = message.Json().value("seq").toInt();
            if (seen.insert(seq).second) {
                order.push_back(seq);
            }
        }
        return order;
    };
    ASSERT_TRUE(SpinUntil([&] { return seqs().size() >= kReadings; }, 30000))
        << seqs().size() << broker.Log().toStdString();
    std::vector<int> expected(kReadings);
    for (int i = 0; i < kReadings; ++i) {
        expected[i] = i + 1;
    }
    // Comparing the whole list catches a lost reading and a swapped pair alike.
    EXPECT_EQ(seqs(), expected);
    EXPECT_EQ(publisher->Dropped(), 0u);
}

TEST(PublishTest, LastWillMarksABenchThatDiesOffline) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/dying/status", "loadpanel/dying/1/reading"});
    // The bench runs as a process of its own, since only a killed process drops its connection
    // without going through Stop.
    QProcess bench;
    bench.start(MQTT_TEST_BENCH,
                {"--mqtt", QString("mqtt://127.0.0.1:%1").arg(broker.Port()), "--mqtt-bench", "dying"});
    ASSERT_TRUE(bench.waitForStarted());
    // Two readings show that the bench is connected and polling before it is killed.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/dying/1/reading", 2));
    ASSERT_EQ(sub.On("loadpanel/dying/status").size(), 1u);
    EXPECT_EQ(sub.On("loadpanel/dying/status")[0].payload, "online");
    bench.kill(); // SIGKILL: no clean disconnect
    ASSERT_TRUE(bench.waitForFinished());
    // The second status comes from the broker, which publishes the will it was given at connect
    // when the connection breaks.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/dying/status", 2, 5000));
    EXPECT_EQ(sub.On("loadpanel/dying/status")[1].payload, "offline");
    Subscriber late(broker.Port(), {"loadpanel/dying/status"});
    ASSERT_EQ(late.On("loadpanel/dying/status").size(), 1u);
    // The will must itself be retained. Otherwise "online" would stay as the kept status, and
    // later subscribers would take the dead bench for a running one.
    EXPECT_TRUE(late.On("loadpanel/dying/status")[0].retained);
    EXPECT_EQ(late.On("loadpanel/dying/status")[0].payload, "offline");
}

} // namespace
} // namespace loadpanel::mqtt::testing
