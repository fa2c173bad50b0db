/*
 * Runs ParsePanelCommandLine over two tables of argument lists and compares the result with the
 * row. The first table covers the action, the demo flag, the port mappings and the reason for a
 * refusal; the second covers the language option, where leaving it out is accepted but a bad value
 * is not. In both, a refusal has to name the argument or option at fault. A last test holds the
 * usage text to the spelling of the options.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace loadpanel::app {

using serial::PortMapping;

namespace {

using Action = PanelCommandLine::Action;

// One command line and what must come of it. The arguments start after the program's name, so an
// empty list is a plain start.
struct OptionsCase {
    const char* name;
    QStringList arguments;
    Action action;
    bool demo;
    QStringList ports; // "n=device" of each accepted mapping, in order
    // A piece of the reason expected on refusal; empty on the accepted rows, which must have no
    // reason at all.
    const char* errorPart;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, GivesActionMappingsOrReason) {
    const OptionsCase& c = GetParam();
    const PanelCommandLine line = ParsePanelCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // Checked on refused lines as well: UnknownOption puts --demo before --bogus and still expects
    // false, so a refusal must not keep a flag set by an earlier argument.
    EXPECT_EQ(line.demo, c.demo);
    // The mappings are turned into text such as "3=/dev/pts/4", so a mismatch prints readable
    // lists and the order counts too.
    QStringList ports;
    for (const PortMapping& mapping : line.ports)
        ports.append(QStringLiteral("%1=%2").arg(mapping.portNo).arg(mapping.device));
    // A refused line makes no promise about its ports: BadPortAfterGoodOne may or may not still
    // hold the COM1 mapping read before the bad one.
    if (c.action != Action::Refuse) {
        EXPECT_EQ(ports, c.ports);
    }
    // An empty errorPart is contained in every string, so for accepted rows the check that counts
    // is the next one.
    EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.errorPart))) << line.error.toStdString();
    // Works both ways: a refusal without a reason fails, and so does a reason on an accepted line.
    EXPECT_EQ(line.error.isEmpty(), c.action != Action::Refuse);
}

// A long device path full of dashes and underscores, which has to come back unchanged after
// "COM1=".
const QString kById = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");

// The port rows fix the form COMn=DEVICE: "com3" counts as COM3, the split is at the first equals
// sign (COM4=/tmp/a=b gives "/tmp/a=b"), numbers start at 1, and a device of nothing but spaces is
// refused. Help beats version even when it comes second.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseOptions,
    ::testing::Values(
        OptionsCase{"Nothing", {}, Action::Run, false, {}, ""},
        OptionsCase{"Demo", {"--demo"}, Action::Run, true, {}, ""},
        OptionsCase{"Help", {"--help"}, Action::ShowHelp, false, {}, ""},
        OptionsCase{"ShortHelp", {"-h"}, Action::ShowHelp, false, {}, ""},
        OptionsCase{"Version", {"--version"}, Action::ShowVersion, false, {}, ""},
        OptionsCase{"HelpWinsOverVersion", {"--version", "--help"}, Action::ShowHelp, false, {}, ""},
        OptionsCase{"PortSeparateValue", {"--port", "COM1=" + kById}, Action::Run, false, {"1=" + kById}, ""},
        OptionsCase{"PortJoinedValue", {"--port=COM2=/dev/ttyACM0"}, Action::Run, false, {"2=/dev/ttyACM0"}, ""},
        OptionsCase{"PortsRepeated",
                    {"--port", "COM1=/dev/ttyS0", "--demo", "--port", "com3=/dev/pts/4"},
                    Action::Run,
                    true,
                    {"1=/dev/ttyS0", "3=/dev/pts/4"},
                    ""},
        OptionsCase{"DeviceWithEquals", {"--port", "COM4=/tmp/a=b"}, Action::Run, false, {"4=/tmp/a=b"}, ""},
        OptionsCase{"UnknownOption", {"--demo", "--bogus"}, Action::Refuse, false, {}, "--bogus"},
        OptionsCase{"UnknownShortOption", {"-x"}, Action::Refuse, false, {}, "-x"},
        OptionsCase{"StrayArgument", {"COM1"}, Action::Refuse, false, {}, "COM1"},
        OptionsCase{"PortWithoutValue", {"--port"}, Action::Refuse, false, {}, "--port"},
        OptionsCase{"PortWithoutDevice", {"--port", "COM1="}, Action::Refuse, false, {}, "COM1="},
        OptionsCase{"PortWithoutEquals", {"--port", "COM1"}, Action::Refuse, false, {}, "COM1"},
        OptionsCase{"PortNotCom", {"--port", "TTY1=/dev/ttyS0"}, Action::Refuse, false, {}, "TTY1"},
        OptionsCase{"PortZero", {"--port", "COM0=/dev/ttyS0"}, Action::Refuse, false, {}, "COM0"},
        OptionsCase{"PortBlankDevice", {"--port", "COM2=  "}, Action::Refuse, false, {}, "COM2"},
        OptionsCase{"BadPortAfterGoodOne",
                    {"--port", "COM1=/dev/ttyS0", "--port", "COM=/dev/ttyS1"},
                    Action::Refuse,
                    false,
                    {},
                    "COM=/dev/ttyS1"}),
    [](const ::testing::TestParamInfo<OptionsCase>& row) { return std::string(row.param.name); });

// One command line for the language option; refused tells apart the two meanings an empty language
// can have.
struct LangCase {
    const char* name;
    QStringList arguments;
    std::optional<loadpanel::i18n::Language> language; // nothing: refused, or not given when accepted
    bool refused;
};

// The case's name, not its bytes, in the test names ctest shows.
void PrintTo(const LangCase& c, std::ostream* out) {
    *out << c.name;
}

class ParseLang : public ::testing::TestWithParam<LangCase> {};

TEST_P(ParseLang, TakesTheTwoLanguagesAndListsThemOtherwise) {
    const LangCase& c = GetParam();
    const PanelCommandLine line = ParsePanelCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.refused ? Action::Refuse : Action::Run);
    // Also compared on refusal, where the language must stay empty and not fall back to the
    // default.
    EXPECT_EQ(line.language, c.language);
    if (c.refused) {
        EXPECT_TRUE(line.error.contains(QStringLiteral("--lang"))) << line.error.toStdString();
        // The full list of choices is expected whether the value is wrong, empty or absent, so the
        // operator can correct the line without opening the help.
        EXPECT_TRUE(line.error.contains(QStringLiteral("zh (Chinese, the default) and en (English)")))
            << line.error.toStdString();
    }
}

using loadpanel::i18n::Language;

// Values must match exactly: "EN" and "en_US" are refused, not trimmed down to "en". With --lang
// en followed by --lang zh, the later one gives Chinese.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLang,
    ::testing::Values(LangCase{"NotGiven", {"--demo"}, std::nullopt, false},
                      LangCase{"English", {"--lang", "en"}, Language::English, false},
                      LangCase{"ChineseJoined", {"--lang=zh"}, Language::Chinese, false},
                      LangCase{"LastOneCounts", {"--lang", "en", "--demo", "--lang", "zh"}, Language::Chinese, false},
                      LangCase{"Unknown", {"--lang", "fr"}, std::nullopt, true},
                      LangCase{"LocaleName", {"--lang=en_US"}, std::nullopt, true},
                      LangCase{"CaseMatters", {"--lang", "EN"}, std::nullopt, true},
                      LangCase{"Empty", {"--lang="}, std::nullopt, true},
                      LangCase{"Missing", {"--demo", "--lang"}, std::nullopt, true}),
    [](const ::testing::TestParamInfo<LangCase>& row) { return std::string(row.param.name); });

TEST(UsageText, NamesEveryOption) {
    // The list is kept by hand, so a new option is checked here once its spelling is added.
    // Options that take a value are looked up together with its form.
    for (const char* option : {"--demo", "--port COMn=DEVICE", "--lang zh|en", "--help", "--version"})
        EXPECT_TRUE(UsageText().contains(QString::fromUtf8(option))) << option;
}

} // namespace

} // namespace loadpanel::app
