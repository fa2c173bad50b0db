/*
 * Runs ParseSimCommandLine over two tables of argument lists, one that must parse and one that
 * must be refused. An accepted row carries its own check, called with the parsed result once the
 * error text is known to be empty. A refused row passes as soon as the error is not empty, so the
 * wording of the messages can change without touching these tests.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <functional>

using loadpanel::sim::Faults;
using loadpanel::sim::ParseSimCommandLine;
using loadpanel::sim::SimCommandLine;

namespace {

// One accepted argument list: the name labels the test, and the check looks at the fields that
// matter to that row.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    std::function<void(const SimCommandLine&)> check;
};

// googletest prints a parameter through this operator, so a failure shows the row's name instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
    return out << c.name;
}

class CommandLineParse : public testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, SetsWhatTheOptionsSay) {
    const SimCommandLine command = ParseSimCommandLine(GetParam().arguments);
    // A refused list stops here with the parser's own reason, before the row's check reads options
    // that may not have been filled in.
    ASSERT_TRUE(command.error.empty()) << command.error;
    GetParam().check(command);
}

// The last argument turns each row's name into a part of the test's name. googletest takes only
// letters, digits and underscores there, and the names must differ, hence "several_modules" with
// an underscore.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineParse,
    testing::Values(ParseCase{"defaults",
                              {},
                              [](const SimCommandLine& c) {
                                  EXPECT_EQ(c.options.slave, 1);
                                  EXPECT_EQ(c.options.baud, 9600);
                                  EXPECT_EQ(c.options.answerDelayMs, 10);
                                  EXPECT_DOUBLE_EQ(c.options.speed, 1.0);
                                  EXPECT_DOUBLE_EQ(c.options.capacityAh, 2.6);
                                  EXPECT_DOUBLE_EQ(c.options.resistanceOhm, 0.085);
                                  EXPECT_DOUBLE_EQ(c.options.relaxationS, 0.0);
                                  // Without the option the value is negative, which no real
                                  // resistance can be, so a caller can tell "not given" from a
                                  // given 0.
                                  EXPECT_LT(c.options.reportedResistanceOhm, 0.0);
                                  EXPECT_TRUE(c.linkPath.empty());
                                  EXPECT_FALSE(c.help);
                                  EXPECT_FALSE(c.options.faults.noReply);
                                  EXPECT_EQ(c.options.faults.exceptionCode, 0);
                              }},
                    ParseCase{"line",
                              {"--link", "/tmp/ttyLOAD", "--slave", "17", "--baud", "19200", "--answer-delay", "0",
                               "--speed", "60"},
                              [](const SimCommandLine& c) {
                                  EXPECT_EQ(c.linkPath, "/tmp/ttyLOAD");
                                  EXPECT_EQ(c.options.slave, 17);
                                  EXPECT_EQ(c.options.baud, 19200);
                                  // A delay of 0 is a valid setting, whereas a speed of 0 is among
                                  // the refused rows below.
                                  EXPECT_EQ(c.options.answerDelayMs, 0);
                                  EXPECT_DOUBLE_EQ(c.options.speed, 60.0);
                              }},
                    ParseCase{"several_modules",
                              {"--slave", "3,1,200"},
                              [](const SimCommandLine& c) {
                                  // The first address of the list goes to slave and the others to
                                  // moreSlaves in the order given, unsorted: "3,1,200" gives 3 and
                                  // then {1, 200}.
                                  EXPECT_EQ(c.options.slave, 3);
                                  EXPECT_EQ(c.options.moreSlaves, (std::vector<std::uint8_t>{1, 200}));
                              }},
                    ParseCase{"cell",
                              {"--capacity", "1.2", "--resistance=150"},
                              [](const SimCommandLine& c) {
                                  EXPECT_DOUBLE_EQ(c.options.capacityAh, 1.2);
                                  // Resistances are typed in milliohms and held in ohms, so 150
                                  // becomes 0.150. This row also mixes the two spellings,
                                  // "--capacity 1.2" and "--resistance=150".
                                  EXPECT_DOUBLE_EQ(c.options.resistanceOhm, 0.150);
                              }},
                    ParseCase{"relaxing_cell",
                              {"--relaxation-s", "40", "--polarization=20", "--reported-resistance", "120"},
                              [](const SimCommandLine& c) {
                                  // The time stays in seconds, while 20 and 120 milliohms become
                                  // 0.020 and 0.120 ohms.
                                  EXPECT_DOUBLE_EQ(c.options.relaxationS, 40.0);
                                  EXPECT_DOUBLE_EQ(c.options.polarizationOhm, 0.020);
                                  EXPECT_DOUBLE_EQ(c.options.reportedResistanceOhm, 0.120);
                              }},
                    ParseCase{"faults",
                              {"--no-reply", "--reply-delay", "250", "--split", "4", "--split-gap", "5",
                               "--corrupt-crc", "--noise", "--exception", "3", "--wrong-address", "--stray-after",
                               "100", "--reply-end", "150"},
                              [](const SimCommandLine& c) {
                                  // All the faults are given at once, which shows that the parser
                                  // accepts them together and that none overwrites another's
                                  // field.
                                  const Faults& f = c.options.faults;
                                  EXPECT_TRUE(f.noReply);
                                  EXPECT_EQ(f.replyDelayMs, 250);
                                  EXPECT_EQ(f.splitPieces, 4);
                                  EXPECT_EQ(f.splitGapMs, 5);
                                  EXPECT_TRUE(f.corruptCrc);
                                  EXPECT_TRUE(f.noise);
                                  EXPECT_EQ(f.exceptionCode, 3);
                                  EXPECT_TRUE(f.wrongAddress);
                                  EXPECT_EQ(f.strayBytesAfterMs, 100);
                                  EXPECT_EQ(f.replyEndMs, 150);
                              }},
                    ParseCase{"help", {"--help"}, [](const SimCommandLine& c) { EXPECT_TRUE(c.help); }}),
    [](const testing::TestParamInfo<ParseCase>& row) { return std::string(row.param.name); });

class CommandLineRefuse : public testing::TestWithParam<std::vector<std::string>> {};

// Only the presence of a reason is checked.
TEST_P(CommandLineRefuse, GivesAReason) {
    EXPECT_FALSE(ParseSimCommandLine(GetParam()).error.empty());
}

// The rows cover an unknown option, a missing or empty value, numbers just outside the range (0
// and 256 for an address), repeated, empty or zero items in an address list, trailing characters
// as in "9600x", "nan", a value given to a plain switch, and a stray word.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineRefuse,
    testing::Values(std::vector<std::string>{"--frobnicate"}, std::vector<std::string>{"--slave"},
                    std::vector<std::string>{"--slave", "256"}, std::vector<std::string>{"--slave", "0"},
                    std::vector<std::string>{"--slave", "1,1"}, std::vector<std::string>{"--slave", "1,"},
                    std::vector<std::string>{"--slave", ",2"}, std::vector<std::string>{"--slave", "1,0"},
                    std::vector<std::string>{"--baud", "9600x"}, std::vector<std::string>{"--speed", "0"},
                    std::vector<std::string>{"--speed", "-2"}, std::vector<std::string>{"--capacity", "nan"},
                    std::vector<std::string>{"--exception", "0"}, std::vector<std::string>{"--split", "-1"},
                    std::vector<std::string>{"--reply-end", "-5"}, std::vector<std::string>{"--link", ""},
                    std::vector<std::string>{"--noise=1"}, std::vector<std::string>{"stray"}));

} // namespace
