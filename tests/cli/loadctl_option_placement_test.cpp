// Options before or after the command, parsed in-process; each command's help and man page section list what it
// takes and the statuses it gives.
#include "arguments.h"
#include "loadctl_run.h"
#include "option_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using loadpanel::cli::Command;
using loadpanel::cli::CommandsOf;
using loadpanel::cli::Format;
using loadpanel::cli::Invocation;
using loadpanel::cli::ParseArguments;
using loadpanel::cli::ParsedArguments;

// One command line written in two word orders, each without the program name. Both lists must
// carry the same options and values, since the test only asks that they parse to equal fields. The
// name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct Placement {
    const char* name;
    std::vector<std::string> before; // the options first
    std::vector<std::string> after;  // the same line with the command first
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failing row would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Placement& c) {
    return out << c.name;
}

// The fields the options set, side by side.
std::string Fields(const Invocation& in) {
    std::ostringstream out;
    // Only what is streamed here is compared, so a new option's field has to be added or a
    // difference in it goes unnoticed. An unset count or current prints as 0, the same as an
    // explicit 0. The casts make the format and the new address print as plain numbers.
    out << loadpanel::cli::CommandName(in.command) << " port=" << in.port << " timeout=" << in.timeoutMs
        << " retries=" << in.retries << " quiet=" << in.quiet << " format=" << static_cast<int>(in.format)
        << " interval=" << in.intervalS << " count=" << in.count.value_or(0) << " current=" << in.current.value_or(0)
        << " publish=" << in.publish << " bench=" << in.broker.bench << " new=" << int(in.newAddress)
        << " yes=" << in.yes << " lang=" << in.lang << " folder=" << in.folder << " summary=" << in.summaryFile
        << " bauds=";
    // The lists print in their stored order, so the same bauds in another order count as a
    // difference. The trailing comma does no harm, as both sides get it.
    for (int baud : in.bauds) {
        out << baud << ",";
    }
    out << " addresses=";
    for (int address : in.addresses) {
        out << address << ",";
    }
    return out.str();
}

class OptionsBeforeTheCommand : public testing::TestWithParam<Placement> {};

TEST_P(OptionsBeforeTheCommand, MeanWhatTheyMeanAfterIt) {
    const ParsedArguments before = ParseArguments(GetParam().before);
    const ParsedArguments after = ParseArguments(GetParam().after);
    // Both lines must have parsed before their fields mean anything: two refused lines could
    // otherwise compare equal on untouched defaults.
    ASSERT_EQ(before.kind, ParsedArguments::Kind::Run) << before.error;
    ASSERT_EQ(after.kind, ParsedArguments::Kind::Run) << after.error;
    EXPECT_EQ(Fields(before.invocation), Fields(after.invocation));
}

// With the options first, the parser has to know which of them take a value. In "--port X read"
// the X belongs to --port and read is the command, while in "--quiet watch" the word after the
// flag is already the command. Some rows also mix "--port=X" with "--port X", or change the order
// of the options among themselves.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsBeforeTheCommand,
    testing::Values(
        Placement{"port_read", {"--port", "X", "read"}, {"read", "--port", "X"}},
        Placement{
            "shared_and_json",
            {"--port=X", "--baud", "19200", "--address", "1-3", "--timeout", "80", "--retries", "0", "--json", "read"},
            {"read", "--port", "X", "--baud", "19200", "--address", "1-3", "--timeout", "80", "--retries", "0",
             "--json"}},
        Placement{"split",
                  {"--port", "X", "--quiet", "watch", "--count", "2", "--csv"},
                  {"watch", "--csv", "--count", "2", "--quiet", "--port", "X"}},
        Placement{"scan_keeps_its_addresses",
                  {"--port", "X", "--baud", "all", "scan"},
                  {"scan", "--port", "X", "--baud", "all"}},
        Placement{
            "set_address", {"--port", "X", "--yes", "set-address", "9"}, {"set-address", "9", "--port", "X", "--yes"}},
        Placement{"broker",
                  {"--mqtt", "mqtt://127.0.0.1", "--mqtt-bench", "b2", "--port", "X", "watch"},
                  {"watch", "--port", "X", "--mqtt", "mqtt://127.0.0.1", "--mqtt-bench", "b2"}},
        Placement{"recover", {"--quiet", "--lang", "zh", "recover"}, {"recover", "--lang", "zh", "--quiet"}},
        Placement{"report", {"--lang=zh", "report", "a.summary.json"}, {"report", "a.summary.json", "--lang", "zh"}},
        Placement{"test_presets",
                  {"--current", "0.5", "--interval", "1", "test", "--port", "X"},
                  {"test", "--port", "X", "--current", "0.5", "--interval", "1"}}),
    [](const testing::TestParamInfo<Placement>& row) { return std::string(row.param.name); });

// A line that must not parse, with the whole error text expected for it, not just a part.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const Refusal& c) {
    return out << c.name;
}

class PlacedWrong : public testing::TestWithParam<Refusal> {};

TEST_P(PlacedWrong, IsRefusedAsAfterTheCommand) {
    const ParsedArguments parsed = ParseArguments(GetParam().arguments);
    ASSERT_EQ(parsed.kind, ParsedArguments::Kind::Refused);
    EXPECT_EQ(parsed.error, GetParam().message);
}

// Some refusals can only be made once the command is known: in "--count 3 read" the count is a
// good value, and it is read that makes it wrong. Duplicates are counted across the command, so
// one --port on each side is refused. The messages quote limits such as 1 .. 60000, so a changed
// limit or wording must be changed here too.
INSTANTIATE_TEST_SUITE_P(
    Lines, PlacedWrong,
    testing::Values(
        Refusal{"twice_across", {"--port", "X", "read", "--port", "Y"}, "option --port given twice"},
        Refusal{"flag_twice_across", {"--json", "read", "--json", "--port", "X"}, "option --json given twice"},
        Refusal{"not_this_command", {"--count", "3", "read", "--port", "X"}, "option --count does not go with read"},
        Refusal{"not_set_address",
                {"--address", "2", "set-address", "5", "--yes", "--port", "X"},
                "option --address does not go with set-address"},
        Refusal{"bad_value_before",
                {"--timeout", "0", "read", "--port", "X"},
                "bad value '0' for --timeout: milliseconds 1 .. 60000"},
        Refusal{"unknown_before", {"--frob", "read", "--port", "X"}, "unknown option '--frob'"},
        Refusal{"no_command", {"--port", "X"}, "no command given; loadctl --help lists them"},
        Refusal{"unknown_command_after_options",
                {"--port", "X", "frob"},
                "unknown command 'frob'; loadctl --help lists them"},
        Refusal{"second_command", {"read", "--port", "X", "watch"}, "unexpected argument 'watch'"},
        Refusal{"after_the_end_of_options", {"read", "--port", "X", "--", "--json"}, "unexpected argument '--json'"},
        Refusal{"missing_value_before", {"read", "--port"}, "option --port needs a value"},
        // An empty value after = is that value, not a sign to take the next word.
        Refusal{"empty_inline_value", {"read", "--port=", "--json"}, "bad value '' for --port: a device path or COMn"},
        Refusal{"empty_inline_value_before",
                {"--timeout=", "read", "--port", "X"},
                "bad value '' for --timeout: milliseconds 1 .. 60000"}),
    [](const testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// A help request wins over the checks: "--port X --help" names no command and "help watch" gives
// no port, yet neither is refused. Help for one command comes back as Run with the help flag set,
// so a caller has to look at that flag before it carries out the command.
TEST(HelpBeforeTheCommand, ComesBeforeAnyCheck) {
    EXPECT_EQ(ParseArguments({"--port", "X", "--help"}).kind, ParsedArguments::Kind::TopHelp);
    EXPECT_EQ(ParseArguments({"help"}).kind, ParsedArguments::Kind::TopHelp);
    EXPECT_EQ(ParseArguments({"--version"}).kind, ParsedArguments::Kind::Version);
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"--port", "X", "watch", "--help"}, std::vector<std::string>{"help", "watch"}}) {
        const ParsedArguments parsed = ParseArguments(line);
        EXPECT_EQ(parsed.kind, ParsedArguments::Kind::Run);
        EXPECT_TRUE(parsed.invocation.help);
        EXPECT_EQ(parsed.invocation.command, Command::Watch);
    }
}

// The long options a help text lists.
std::set<std::string> Listed(const std::string& help) {
    std::set<std::string> names;
    // Matches only a name that starts its line after exactly two spaces, so options mentioned in
    // running text are passed over. From "\n  -h,--help" the group captures "--help". The regex is
    // a named variable because the iterator keeps a pointer to it.
    const std::regex option(R"(\n  (?:-h,)?(--[a-z-]+))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

// The exit statuses a help text lists.
std::vector<std::string> Statuses(const std::string& help) {
    std::vector<std::string> codes;
    const std::size_t from = help.find("Exit status:\n");
    const std::regex code(R"(\n  ([0-9]+) )");
    // The tail starts at the heading itself, because the newline that ends the heading is the one
    // the first status needs for its match. Numbers earlier in the help are left out. Without the
    // heading the tail is empty and so is the result; calling substr with npos would throw.
    const std::string tail = from == std::string::npos ? "" : help.substr(from);
    for (std::sregex_iterator it(tail.begin(), tail.end(), code), end; it != end; ++it) {
        codes.push_back((*it)[1]);
    }
    return codes;
}

// The codes are compared as lists, so they must stand in the order the help prints them. Each
// command in the command table needs a row here.
const std::vector<std::pair<std::string, std::vector<std::string>>> kStatuses = {
    {"ports", {"0", "2"}},
    {"scan", {"0", "1", "2", "3"}},
    {"read", {"0", "1", "2", "3"}},
    {"watch", {"0", "1", "2", "3", "5", "6", "130", "143"}},
    {"set", {"0", "1", "2", "3"}},
    {"on", {"0", "1", "2", "3"}},
    {"off", {"0", "1", "2", "3"}},
    {"clear", {"0", "1", "2", "3", "7"}},
    {"set-address", {"0", "1", "2", "3"}},
    {"test", {"0", "1", "2", "3", "4", "5", "130", "143"}},
    {"run", {"0", "1", "2", "3", "4", "5", "130", "143"}},
    {"recover", {"0", "2", "5", "130"}},
    {"report", {"0", "2", "5", "130"}},
};

TEST(CommandHelp, ListsEveryOptionOfItsCommandAndNoOtherWithItsStatuses) {
    for (const auto& entry : loadpanel::cli::Commands()) {
        const ProgramResult result = Loadctl({entry.name, "--help"});
        ASSERT_EQ(result.exitStatus, 0) << entry.name;
        // Seeded by hand, so --help is expected for each command whatever the option table says of
        // it.
        std::set<std::string> wanted = {"--help"};
        for (const std::string& option : loadpanel::cli::OptionNames()) {
            if (CommandsOf(option).count(entry.command) != 0) {
                wanted.insert(option);
            }
        }
        // Equality of the sets catches both an option the help leaves out and one it lists for the
        // wrong command.
        EXPECT_EQ(Listed(result.output), wanted) << entry.name << ":\n" << result.output;
        bool known = false;
        for (const auto& [command, codes] : kStatuses) {
            if (command == entry.name) {
                known = true;
                EXPECT_EQ(Statuses(result.output), codes) << result.output;
            }
        }
        // Without this check a new command that has no row would pass with its statuses never
        // compared.
        EXPECT_TRUE(known) << entry.name << " has no statuses in this test";
    }
}

TEST(ManPage, HasASectionForEachCommandWithItsOptions) {
    std::ifstream file(LOADCTL_MAN_PAGE);
    ASSERT_TRUE(file) << LOADCTL_MAN_PAGE;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const auto& entry : loadpanel::cli::Commands()) {
        std::string title = entry.name;
        for (char& c : title) {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values. Hyphens pass through unchanged, so set-address becomes SET-ADDRESS.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // The closing quote is part of the search, or the title for set would also match the
        // section of set-address.
        const std::size_t at = page.find(".SH \"LOADCTL " + title + "\"");
        ASSERT_NE(at, std::string::npos) << entry.name;
        // Searching from at + 1 steps over this section's own .SH. The last section has no heading
        // after it, and the npos then makes substr take the rest of the page.
        const std::size_t end = page.find(".SH", at + 1);
        const std::string section = page.substr(at, end == std::string::npos ? end : end - at);
        EXPECT_NE(section.find("Usage: loadctl " + std::string(entry.name)), std::string::npos) << section;
        EXPECT_NE(section.find("Exit status:"), std::string::npos) << section;
    }
}

} // namespace
