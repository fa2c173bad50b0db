/*
 * Pins how a JSON payload turns into a command in register units or into a refusal text, and when
 * a well-formed command is still turned away. Two tables feed ParseCommand: one expects a command
 * and an empty refusal, the other no command and a telling piece of the refusal. The tests after
 * them check what outlives a refusal, namely the id and the command word a reply needs, and how
 * sent_at is read. The last two cover the checks made after parsing, on age and on output state.
 * Those take the time, the retained flag and the output state as arguments, so no clock, broker or
 * module is needed.
 */
#include "control.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace loadpanel::mqtt {
namespace {

using Kind = ControlCommand::Kind;

struct GoodCase {
    const char* name;
    const char* payload;
    Kind kind;
    // Expected values in register steps: 1.5 A is 1500 mA, 3.0 V is 300 steps of 10 mV, 10 W is
    // 1000 steps of 10 mW. An empty optional means the payload did not name that preset, and it
    // must stay unset rather than become 0.
    std::optional<std::uint16_t> currentMa, cutoff10mV, power10mW;
    const char* id;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

class GoodCommand : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommand, GivesTheCommandInRegisterUnits) {
    const GoodCase& c = GetParam();
    const ParsedCommand parsed = ParseCommand(c.payload);
    // Stops the case here on a refusal, because the lines below dereference the command.
    ASSERT_TRUE(parsed.command) << parsed.refusal;
    EXPECT_EQ(parsed.refusal, "");
    EXPECT_EQ(parsed.command->kind, c.kind);
    EXPECT_EQ(parsed.command->setCurrentMa, c.currentMa);
    EXPECT_EQ(parsed.command->cutoff10mV, c.cutoff10mV);
    EXPECT_EQ(parsed.command->powerLimit10mW, c.power10mW);
    EXPECT_EQ(parsed.id, c.id);
}

constexpr std::nullopt_t none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommand,
    ::testing::Values(
        GoodCase{"On", R"({"command":"on"})", Kind::OutputOn, none, none, none, ""},
        GoodCase{"OffWithId", R"({"command":"off","id":"r-1"})", Kind::OutputOff, none, none, none, "r-1"},
        GoodCase{"Clear", R"({"command":"clear"})", Kind::Clear, none, none, none, ""},
        GoodCase{"AllPresets", R"({"command":"set","current_A":1.5,"cutoff_V":3.0,"power_W":10})", Kind::SetPresets,
                 1500, 300, 1000, ""},
        GoodCase{"CurrentOnly", R"({"command":"set","current_A":0.25})", Kind::SetPresets, 250, none, none, ""},
        GoodCase{"LowerLimitsIncluded", R"({"command":"set","current_A":0.01,"cutoff_V":0.1,"power_W":1})",
                 Kind::SetPresets, 10, 10, 100, ""},
        GoodCase{"UpperLimitsIncluded", R"({"command":"set","current_A":5,"cutoff_V":30,"power_W":30})",
                 Kind::SetPresets, 5000, 3000, 3000, ""},
        GoodCase{"RoundedToTheRegisterStep", R"({"command":"set","current_A":1.2346,"cutoff_V":2.999})",
                 Kind::SetPresets, 1235, 300, none, ""},
        GoodCase{"ReadingKeys", R"({"command":"set","set_current_a":1.5,"cutoff_v":3.0,"power_limit_w":10})",
                 Kind::SetPresets, 1500, 300, 1000, ""},
        // A tie goes to even, as the window's block write rounds: 212.5 -> 212, 0.0125 A -> 12 mA.
        GoodCase{"TiesToEvenAsTheWindow", R"({"command":"set","set_current_a":0.0125,"cutoff_v":2.125})",
                 Kind::SetPresets, 12, 212, none, ""}),
    CaseName<GoodCase>);

struct BadCase {
    const char* name;
    const char* payload;
    const char* refusalHas; // a piece of the refusal, naming what is wrong
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadCommand : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommand, IsRefusedWithItsReason) {
    const ParsedCommand parsed = ParseCommand(GetParam().payload);
    EXPECT_FALSE(parsed.command);
    // Only a piece is looked for, so the wording around it may change; the whole refusal is
    // printed when the piece is missing.
    EXPECT_NE(parsed.refusal.find(GetParam().refusalHas), std::string::npos) << parsed.refusal;
}

// The range rows sit outside the limits, some only just: 5.001 A above 5 A, 0.005 A below 0.01 A.
// A key is judged together with the command: current_A belongs to set, so with on it is refused as
// unknown instead of being ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommand,
    ::testing::Values(
        BadCase{"NotJson", "on", "not a JSON object"}, BadCase{"Array", R"(["on"])", "not a JSON object"},
        BadCase{"NoCommand", R"({"current_A":1})", "must be one of"},
        BadCase{"UnknownCommand", R"({"command":"reboot"})", "must be one of"},
        BadCase{"AddressChange", R"({"command":"set-address","address":5})", "address change"},
        BadCase{"CurrentAbove", R"({"command":"set","current_A":5.001})", "current 5.001 A is outside"},
        BadCase{"CurrentBelow", R"({"command":"set","current_A":0.005})", "0.01 .. 5 A"},
        BadCase{"CutoffAbove", R"({"command":"set","cutoff_V":31})", "cutoff 31 V"},
        BadCase{"CutoffBelow", R"({"command":"set","cutoff_V":0.05})", "cutoff"},
        BadCase{"PowerAbove", R"({"command":"set","power_W":30.5})", "power 30.5 W"},
        BadCase{"PowerBelow", R"({"command":"set","power_W":0.5})", "power"},
        BadCase{"Negative", R"({"command":"set","current_A":-1})", "outside"},
        BadCase{"TextNumber", R"({"command":"set","current_A":"1.0"})", "must be a number"},
        BadCase{"SetNothing", R"({"command":"set"})", "at least one"},
        BadCase{"ReadingKeyBelow", R"({"command":"set","power_limit_w":0.5})", "power 0.5 W"},
        BadCase{"UnknownKey", R"({"command":"set","current":1})", "unknown key current"},
        BadCase{"PresetOnOn", R"({"command":"on","current_A":1})", "unknown key current_A for on"},
        BadCase{"IdNotText", R"({"command":"on","id":7})", "id must be"},
        BadCase{"IdTooLong",
                R"({"command":"on","id":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})",
                "id must be"}),
    CaseName<BadCase>);

TEST(BadCommandTest, OversizedPayloadIsRefusedBeforeParsing) {
    // The pad key alone takes the payload past 5000 bytes. It is also an unknown key, so looking
    // for 4096 in the refusal is what shows that the size limit answered and not the key check.
    const std::string payload = R"({"command":"on","pad":")" + std::string(5000, 'x') + R"("})";
    const ParsedCommand parsed = ParseCommand(payload);
    EXPECT_FALSE(parsed.command);
    EXPECT_NE(parsed.refusal.find("4096"), std::string::npos);
}

TEST(BadCommandTest, RefusalKeepsTheIdForTheReply) {
    // 9 A is over the limit, and the id stands after the faulty value. It must still be read, or
    // the sender could not match the refusal to its command.
    const ParsedCommand parsed = ParseCommand(R"({"command":"set","current_A":9,"id":"abc"})");
    EXPECT_FALSE(parsed.command);
    EXPECT_EQ(parsed.id, "abc");
}

TEST(BadCommandTest, RefusalKeepsTheCommandWordAsRead) {
    // The word is kept whether the fault lies in a value, in a key or in the word itself, as with
    // reboot. It is empty when no JSON object could be read.
    EXPECT_EQ(ParseCommand(R"({"command":"set","current_A":9})").word, "set");
    EXPECT_EQ(ParseCommand(R"({"command":"on","bogus":1})").word, "on");
    EXPECT_EQ(ParseCommand(R"({"command":"reboot"})").word, "reboot");
    EXPECT_EQ(ParseCommand(R"(not json)").word, "");
    EXPECT_EQ(ParseCommand(R"({"command":"off"})").word, "off");
}

TEST(SentAtTest, WholeMillisecondsAreTakenAndAnythingElseRefused) {
    const ParsedCommand good = ParseCommand(R"({"command":"on","sent_at":1766700000123})");
    ASSERT_TRUE(good.command) << good.refusal;
    EXPECT_EQ(good.sentAtMs, 1766700000123);
    // sent_at is optional: without it the command parses and the time stays unset, which
    // StaleCommandRefusal accepts as long as the message is not retained.
    EXPECT_FALSE(ParseCommand(R"({"command":"on"})").sentAtMs);
    // Digits in a string, a negative time, half a millisecond, and a number far beyond what 64
    // bits hold. Each is refused; none is rounded, clamped or dropped as if sent_at were absent.
    for (const char* bad : {R"({"command":"on","sent_at":"1766700000123"})", R"({"command":"on","sent_at":-1})",
                            R"({"command":"on","sent_at":1766700000.5})", R"({"command":"on","sent_at":1e300})"}) {
        SCOPED_TRACE(bad);
        const ParsedCommand parsed = ParseCommand(bad);
        EXPECT_FALSE(parsed.command);
        EXPECT_NE(parsed.refusal.find("sent_at"), std::string::npos) << parsed.refusal;
        EXPECT_EQ(parsed.word, "on");
    }
}

TEST(StaleCommandTest, RetainedAlwaysAndSentAtOutsideTheWindowAreRefused) {
    constexpr std::int64_t now = 1'766'700'000'000;
    constexpr std::int64_t maxAge = 30'000;
    struct Case {
        bool retained;
        std::optional<std::int64_t> sentAt;
        const char* refusalHas; // nullptr: taken
    };
    // Both edges of the window belong to it. With now at 1766700000000 and 30000 ms allowed,
    // 1766699970000 is taken and 1766699969999 is stale; the future side turns at kCommandFutureMs
    // in the same way. A sent_at of 0 is a real, very old time and not a missing one. A retained
    // message is refused even when its time is exactly now.
    const Case cases[] = {
        {false, std::nullopt, nullptr},
        {false, now, nullptr},
        {false, now - maxAge, nullptr},
        {false, now - maxAge - 1, "stale"},
        {false, now + kCommandFutureMs, nullptr},
        {false, now + kCommandFutureMs + 1, "ahead"},
        {false, 0, "stale"},
        {true, std::nullopt, "retained"},
        {true, now, "retained"},
    };
    for (const Case& c : cases) {
        // Shows the time as an offset from now, which is easier to read than the full number; a
        // case without sent_at appears as -1 minus now.
        SCOPED_TRACE(testing::Message() << c.retained << " " << c.sentAt.value_or(-1) - now);
        const std::string refusal = StaleCommandRefusal(c.retained, c.sentAt, now, maxAge);
        if (c.refusalHas == nullptr) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(c.refusalHas), std::string::npos) << refusal;
        }
    }
}

TEST(ModuleStateTest, ClearIsRefusedOnlyWithTheOutputOn) {
    ControlCommand command;
    for (const Kind kind : {Kind::OutputOn, Kind::OutputOff, Kind::Clear, Kind::SetPresets}) {
        command.kind = kind;
        EXPECT_EQ(ModuleStateRefusal(command, false), "");
        // With the output on, the refusal is empty for on, off and set, and has text for clear
        // alone.
        EXPECT_EQ(ModuleStateRefusal(command, true).empty(), kind != Kind::Clear);
    }
}

} // namespace
} // namespace loadpanel::mqtt
