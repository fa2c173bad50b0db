// loadctl watch --mqtt: a real loadctl polling the simulated module on a pty, publishing to a real broker.
#include "broker_fixture.h"
#include "case_name.h"
#include "child_process.h"
#include "registers.h"
#include "schema_check.h"
#include "sim_server.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QTemporaryDir>

#include <csignal>

namespace loadpanel::mqtt::testing {
namespace {

using namespace std::chrono_literals;

// One faulty command line, without the program itself, and a piece of the message it must produce.
struct BadCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* messageHas;
};

// The case's name, not its bytes, in the test names ctest shows.
void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.name;
}

class BadBrokerOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadBrokerOptions, AreUsageErrorsNamingTheValue) {
    std::vector<std::string> arguments{LOADCTL_PROGRAM};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const ProgramResult result = RunProgram(arguments);
    // Status 2 marks a usage error, apart from the 6 a watch gives when its readings did not reach
    // the broker.
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_NE(result.output.find(GetParam().messageHas), std::string::npos) << result.output;
}

// Each row has one thing wrong. Zero is refused for both the queue and the command age, so neither
// can be used to mean no limit. A slash in the bench would add a level to every topic below it.
// The last row shows that the broker options are tied to the subcommand: read does not take them.
INSTANTIATE_TEST_SUITE_P(
    Table, BadBrokerOptions,
    ::testing::Values(
        BadCase{"WithoutUrl", {"watch", "--port", "/dev/null", "--mqtt-bench", "b"}, "need --mqtt URL"},
        BadCase{"BadScheme", {"watch", "--port", "/dev/null", "--mqtt", "http://h"}, "http://h"},
        BadCase{"PasswordInUrl", {"watch", "--port", "/dev/null", "--mqtt", "mqtt://u:pw@h"}, "password file"},
        BadCase{"BadBench", {"watch", "--port", "/dev/null", "--mqtt", "mqtt://h", "--mqtt-bench", "a/b"}, "a/b"},
        BadCase{"BadQueue", {"watch", "--port", "/dev/null", "--mqtt", "mqtt://h", "--mqtt-queue", "0"}, "'0'"},
        BadCase{"BadCommandAge",
                {"watch", "--port", "/dev/null", "--mqtt", "mqtt://h", "--mqtt-command-max-age", "0"},
                "'0' for --mqtt-command-max-age"},
        BadCase{"InsecureWithoutControl",
                {"watch", "--port", "/dev/null", "--mqtt", "mqtt://h", "--mqtt-insecure-control"},
                "needs --mqtt-control"},
        BadCase{"NotForRead", {"read", "--port", "/dev/null", "--mqtt", "mqtt://h"}, "does not go with read"}),
    CaseName<BadCase>);

TEST(LoadctlMqttTest, WatchPublishesEachReadingAndTakesACommandBetweenPolls) {
    Broker broker;
    // Subscribed before loadctl starts, so the first status and the first readings are not missed
    // and can be addressed by index.
    Subscriber sub(broker.Port(), {"loadpanel/lab1/#"});
    sim::SimServer module{sim::SimOptions()};
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    // The published voltage is compared below with the register as it stands later, so the two
    // agree only if the register does not move in between.
    module.SetModelFrozen(true);
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", module.DevicePath(), "--interval", "0.2", "--quiet",
                        "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-bench", "lab1",
                        "--mqtt-control", "--mqtt-insecure-control"});
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/reading", 2));
    const QJsonObject first = sub.On("loadpanel/lab1/1/reading")[0].Json();
    // The register counts in steps of 10 mV, so 1234 would be published as 12.34.
    EXPECT_DOUBLE_EQ(first.value("voltage_v").toDouble(), module.Registers()[protocol::RegVoltage] / 100.0);
    // The default of -1 keeps a missing output key from passing as an output that is off.
    EXPECT_EQ(first.value("output").toInt(-1), 0);
    EXPECT_EQ(sub.On("loadpanel/lab1/status")[0].payload, "online");

    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/lab1/1/set", R"({"command":"on","id":"7"})"), 0);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/reply", 1));
    const QJsonObject reply = sub.On("loadpanel/lab1/1/reply")[0].Json();
    EXPECT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("id").toString(), "7");
    // Read only after the reply has come: an ok reply means the module has already been written,
    // not that the command was merely accepted.
    EXPECT_EQ(module.Registers()[protocol::RegOutput], 1);
    // The switch made by the command is also told as an event, like other changes on the module.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/event", 1));
    EXPECT_EQ(sub.On("loadpanel/lab1/1/event")[0].Json().value("event").toString(), "output_on");

    // 9 A is over the 5 A limit. The refusal must arrive as a second reply while the watch keeps
    // running.
    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/lab1/1/set", R"({"command":"set","current_A":9})"), 0);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/reply", 2));
    EXPECT_FALSE(sub.On("loadpanel/lab1/1/reply")[1].Json().value("ok").toBool(true));

    watch.Signal(SIGINT);
    // 130 is the shell convention for a program ended by SIGINT: 128 plus signal 2.
    EXPECT_EQ(watch.Wait(10s), 130);
    // An interrupted watch still says goodbye: online was the first status message and offline
    // must be the second.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/status", 2));
    EXPECT_EQ(sub.On("loadpanel/lab1/status")[1].payload, "offline");
}

// A capacity test from the command line on a broker: its readings, its start with the settings and its stop with
// the summary; a command from the broker is refused while it runs.
// The broker hears a watch's events as its files do: a protection the module already shows at the first
// reading is its state; one that comes during the watch is a trip.
TEST(LoadctlMqttTest, WatchTellsTheBrokerTheEventsItsFilesHave) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/lab1/#"});
    sim::SimServer module{sim::SimOptions()};
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    module.SetModelFrozen(true);
    // Set before loadctl starts, so the first reading already shows this protection and it must
    // not be told as an event.
    module.SetRegister(protocol::RegStatus, 1);
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", module.DevicePath(), "--interval", "0.1", "--csv", "--mqtt",
                        "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-bench", "lab1"});
    // Two readings make sure the watch has taken status 1 as its starting state. If the register
    // changed earlier, the first reading could show 2 and there would be no trip to tell.
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/reading", 2));
    module.SetRegister(protocol::RegStatus, 2);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab1/1/event", 1));
    std::string line;
    // The event stands among the CSV rows of the readings, so lines are read until it turns up, at
    // most 40 of them.
    for (int i = 0; i < 40 && line.find("trip_opp") == std::string::npos; ++i) {
        line = watch.ReadLine(5s);
    }
    EXPECT_NE(line.find("trip_opp"), std::string::npos) << line;
    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(10s), 130);
    std::vector<std::string> events;
    for (const auto& message : sub.On("loadpanel/lab1/1/event")) {
        events.push_back(message.Json().value("event").toString().toStdString());
    }
    // The whole list is compared after the watch has ended: status 1 gave no event, status 2 gave
    // one and not one per reading, and stopping added none.
    EXPECT_EQ(events, std::vector<std::string>{"trip_opp"});
}

TEST(LoadctlMqttTest, TestPublishesItsStartReadingsAndSummary) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/lab2/#"});
    sim::SimOptions options;
    // With these options the simulated discharge must run to its end within the 60 seconds the
    // test waits below.
    options.speed = 200;
    options.capacityAh = 0.2;
    sim::SimServer module{options};
    QTemporaryDir folder;
    std::string error;
    ASSERT_TRUE(module.Start(&error, folder.filePath("ttyLOAD").toStdString())) << error;
    ChildProcess test({LOADCTL_PROGRAM, "test", "--port", module.LinkPath(), "--label", "cell", "--folder",
                       folder.path().toStdString(), "--interval", "0.05", "--cutoff", "3.0", "--quiet", "--mqtt",
                       "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-bench", "lab2", "--mqtt-control",
                       "--mqtt-insecure-control"});
    // The event topic carries several kinds of event, so a plain count of messages would not tell
    // when a certain one has come. Each call looks through what has arrived so far, which lets
    // SpinUntil repeat it.
    const auto eventsNamed = [&](const char* word) {
        std::vector<QJsonObject> found;
        for (const auto& message : sub.On("loadpanel/lab2/1/event")) {
            if (message.Json().value("event").toString() == QLatin1String(word)) {
                found.push_back(message.Json());
            }
        }
        return found;
    };
    // The command below must find the test running, or its refusal would prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return !eventsNamed("test_start").empty(); }, 20000));
    EXPECT_EQ(eventsNamed("test_start")[0].value("settings").toObject().value("label").toString(), "cell");
    // Off is a valid command and would be carried out at any other time; only the running test
    // makes it refused.
    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/lab2/1/set", R"({"command":"off","id":"9"})"), 0);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab2/1/reply", 1));
    EXPECT_FALSE(sub.On("loadpanel/lab2/1/reply")[0].Json().value("ok").toBool(true)) << "refused during the test";

    // Ending on the module's under-voltage protection is a normal finish for a capacity test, so
    // the status is 0 and the reason is found in the summary.
    EXPECT_EQ(test.Wait(60s), 0);
    ASSERT_TRUE(SpinUntil([&] { return !eventsNamed("test_stop").empty(); }, 5000));
    const QJsonObject summary = eventsNamed("test_stop")[0].value("summary").toObject();
    EXPECT_EQ(summary.value("stop_reason").toString(), "trip_uvlo");
    EXPECT_EQ(summary.value("stop_reason_text").toString(), "Module under-voltage protection (UVLO)");
    // Every event of the run, one payload to a line, is checked against the event schema, so the
    // kinds not looked at one by one above are covered too.
    std::string events;
    for (const auto& message : sub.On("loadpanel/lab2/1/event")) {
        events += message.payload.toStdString() + "\n";
    }
    EXPECT_EQ(loadpanel::testing::SchemaProblems("event", events, loadpanel::testing::Documents::Lines), "");
    // The simulated cell holds 0.2 Ah. The bound leaves room for what is not counted, yet a
    // summary that is empty or written too early fails.
    EXPECT_GT(summary.value("capacity_ah").toDouble(), 0.15);
    EXPECT_GT(sub.On("loadpanel/lab2/1/reading").size(), 5u);
}

// The broker's command left retained on .../set, then a watch with control: the output stays off, and the reply
// says why. A clear with the output on is refused with nothing sent, as the window refuses it.
TEST(LoadctlMqttTest, WatchRefusesARetainedCommandAndAClearWithTheOutputOn) {
    Broker broker;
    Subscriber sub(broker.Port(), {"loadpanel/lab3/1/reply", "loadpanel/lab3/1/reading"});
    // Stored at the broker before the watch exists, so it is handed over as soon as the watch
    // subscribes.
    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/lab3/1/set", R"({"command":"on"})", {"-r"}), 0);
    sim::SimServer module{sim::SimOptions()};
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    module.SetModelFrozen(true);
    ChildProcess watch({LOADCTL_PROGRAM, "watch", "--port", module.DevicePath(), "--interval", "0.2", "--quiet",
                        "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-bench", "lab3",
                        "--mqtt-control", "--mqtt-insecure-control"});
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab3/1/reply", 1));
    const QJsonObject retained = sub.On("loadpanel/lab3/1/reply")[0].Json();
    EXPECT_FALSE(retained.value("ok").toBool(true));
    EXPECT_EQ(retained.value("command").toString(), "on");
    EXPECT_TRUE(retained.value("error").toString().contains("retained"));
    // The condition is never true, so this is a plain wait of 600 ms, about three polls at the 0.2
    // s interval.
    SpinUntil([] { return false; }, 600); // rounds go by in which the command would have been carried out
    EXPECT_EQ(module.Registers()[protocol::RegOutput], 0);

    // Any value but zero would do: a clear that got through would reset the counter, so finding
    // 123 afterwards shows that nothing was sent.
    module.SetRegister(protocol::RegCapacityLow, 123);
    module.SetRegister(protocol::RegOutput, 1);
    // The refusal depends on the output being on, so the clear is held back until a published
    // reading shows that the watch has seen it.
    ASSERT_TRUE(SpinUntil([&] {
        const auto readings = sub.On("loadpanel/lab3/1/reading");
        return !readings.empty() && readings.back().Json().value("output").toInt() == 1;
    })) << "the watch reads the output on";
    ASSERT_EQ(PublishOnce(broker.Port(), "loadpanel/lab3/1/set", R"({"command":"clear","id":"c"})"), 0);
    ASSERT_TRUE(sub.WaitForCount("loadpanel/lab3/1/reply", 2));
    // Index 1, because the refusal of the retained command was the first reply.
    const QJsonObject clear = sub.On("loadpanel/lab3/1/reply")[1].Json();
    EXPECT_FALSE(clear.value("ok").toBool(true));
    EXPECT_EQ(clear.value("command").toString(), "clear");
    EXPECT_TRUE(clear.value("error").toString().contains("switch the output off"));
    EXPECT_EQ(module.Registers()[protocol::RegCapacityLow], 123) << "the clear reached the module";

    watch.Signal(SIGINT);
    EXPECT_EQ(watch.Wait(10s), 130);
}

// Readings that never reached the broker are not a success; a connection never made is not "lost".
TEST(LoadctlMqttTest, WatchWhoseReadingsNeverReachedTheBrokerExitsSix) {
    sim::SimServer module{sim::SimOptions()};
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    const ProgramResult result =
        RunProgram({LOADCTL_PROGRAM, "watch", "--port", module.DevicePath(), "--interval", "0.3", "--count", "4",
                    "--quiet", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(FreePort())});
    EXPECT_EQ(result.exitStatus, 6) << result.output;
    EXPECT_NE(result.output.find("cannot connect"), std::string::npos) << result.output;
    // Lost would claim that there had been a connection; the message must speak of one that could
    // not be made.
    EXPECT_EQ(result.output.find("connection lost"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("never reached the broker"), std::string::npos) << result.output;
}

TEST(LoadctlMqttTest, WatchWithTheBrokerUpThroughoutExitsZero) {
    Broker broker;
    sim::SimServer module{sim::SimOptions()};
    std::string error;
    ASSERT_TRUE(module.Start(&error)) << error;
    // The counterpart of the test above: nearly the same command line with a broker listening. It
    // shows that status 6 comes from the undelivered readings, and that a short run gets its last
    // readings out before it exits.
    const ProgramResult result =
        RunProgram({LOADCTL_PROGRAM, "watch", "--port", module.DevicePath(), "--interval", "0.3", "--count", "3",
                    "--quiet", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
    EXPECT_EQ(result.exitStatus, 0) << result.output;
}

} // namespace
} // namespace loadpanel::mqtt::testing
