// The command line: bad input is refused with status 2 and a message naming what is wrong; help for each command.
#include "loadctl_run.h"

#include <gtest/gtest.h>

namespace {

struct UsageCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // Without the program itself, which Loadctl puts in front.
    std::vector<std::string> arguments;
    const char* named; // the bad value or option the message must name
};

// GoogleTest prints a failing case through this operator, so a failure shows the name of the row.
std::ostream& operator<<(std::ostream& out, const UsageCase& c) {
    return out << c.name;
}

// No simulated module is started: a case has to fail before loadctl needs an answer from one.
class BadInput : public testing::TestWithParam<UsageCase> {};

TEST_P(BadInput, ExitsTwoNamingTheBadValue) {
    const ProgramResult result = Loadctl(GetParam().arguments);
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    // rfind with position 0 can match only at the very start, so the message must be the first
    // thing printed, with nothing ahead of it.
    EXPECT_EQ(result.output.rfind("loadctl: ", 0), 0u) << result.output;
    // Values are listed with their quotes so that they can't match by chance: '0' isn't found in
    // /dev/ttyUSB0, while a bare 0 would be.
    EXPECT_NE(result.output.find(GetParam().named), std::string::npos) << result.output;
}

// Added to most cases so that a missing port can't be the reason for the refusal.
const std::vector<std::string> P = {"--port", "/dev/ttyUSB0"};

// Appends the tail after the case's own arguments. A case whose last option lacks its value can't
// use it, because the next word would be taken as that value; missing_value is therefore written
// out in full, as are the cases about the port itself.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail = P) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

INSTANTIATE_TEST_SUITE_P(
    Usage, BadInput,
    testing::Values(
        UsageCase{"no_command", {}, "no command"}, UsageCase{"unknown_command", {"frob"}, "'frob'"},
        UsageCase{"unknown_option", With({"read", "--frob"}), "'--frob'"}, UsageCase{"no_port", {"read"}, "--port"},
        UsageCase{"empty_port", {"read", "--port", ""}, "--port"},
        UsageCase{"address_zero", With({"read", "--address", "0"}), "'0'"},
        UsageCase{"address_too_big", With({"read", "--address", "256"}), "'256'"},
        UsageCase{"address_twice", With({"read", "--address", "1,2,1"}), "'1,2,1'"},
        UsageCase{"address_backwards_range", With({"read", "--address", "5-2"}), "'5-2'"},
        UsageCase{"address_not_a_number", With({"read", "--address", "one"}), "'one'"},
        UsageCase{"address_empty_item", With({"read", "--address", "1,,2"}), "'1,,2'"},
        UsageCase{"baud_unknown", With({"read", "--baud", "1200"}), "'1200'"},
        UsageCase{"baud_list_outside_scan", With({"read", "--baud", "9600,19200"}), "scan"},
        UsageCase{"retries_negative", With({"read", "--retries", "-1"}), "'-1'"},
        UsageCase{"retries_too_many", With({"read", "--retries", "11"}), "'11'"},
        UsageCase{"timeout_zero", With({"read", "--timeout", "0"}), "'0'"},
        UsageCase{"timeout_fraction", With({"read", "--timeout", "1.5"}), "'1.5'"},
        UsageCase{"interval_negative", With({"watch", "--interval", "-1"}), "'-1'"},
        UsageCase{"interval_word", With({"watch", "--interval", "soon"}), "'soon'"},
        UsageCase{"count_zero", With({"watch", "--count", "0"}), "'0'"},
        UsageCase{"duration_zero", With({"watch", "--duration", "0"}), "'0'"},
        UsageCase{"duration_unit", With({"watch", "--duration", "5d"}), "'5d'"},
        UsageCase{"output_kind", With({"watch", "--output", "run.txt"}), "'run.txt'"},
        UsageCase{"output_no_name", With({"watch", "--output", ".csv"}), "'.csv'"},
        UsageCase{"output_no_name_in_folder", With({"watch", "--output", "/tmp/.xlsx"}), "'/tmp/.xlsx'"},
        UsageCase{"output_with_json", With({"watch", "--output", "run.csv", "--json"}), "--output"},
        UsageCase{"json_and_csv", With({"read", "--json", "--csv"}), "--json and --csv"},
        UsageCase{"count_with_read", With({"read", "--count", "3"}), "--count"},
        UsageCase{"json_with_set", With({"set", "--current", "1", "--json"}), "--json"},
        UsageCase{"flag_with_value", With({"read", "--json=yes"}), "'yes'"},
        UsageCase{"option_twice", With({"read", "--timeout", "100", "--timeout", "200"}), "--timeout"},
        UsageCase{"missing_value", {"read", "--port"}, "--port"},
        UsageCase{"set_nothing", With({"set"}), "at least one"},
        UsageCase{"current_too_high", With({"set", "--current", "5.1"}), "'5.1'"},
        UsageCase{"current_too_low", With({"set", "--current", "0.005"}), "'0.005'"},
        UsageCase{"cutoff_too_high", With({"set", "--cutoff", "31"}), "'31'"},
        UsageCase{"cutoff_too_low", With({"set", "--cutoff", "0.05"}), "'0.05'"},
        UsageCase{"power_too_high", With({"set", "--power", "30.5"}), "'30.5'"},
        UsageCase{"power_too_low", With({"set", "--power", "0.5"}), "'0.5'"},
        UsageCase{"current_negative", With({"set", "--current", "-1"}), "'-1'"},
        UsageCase{"current_not_a_number", With({"set", "--current", "1e0"}), "'1e0'"},
        UsageCase{"current_nan", With({"set", "--current", "nan"}), "'nan'"},
        UsageCase{"module_baud_unknown", With({"set", "--module-baud", "300"}), "'300'"},
        UsageCase{"set_address_without_new", With({"set-address", "--yes"}), "NEW"},
        UsageCase{"set_address_zero", With({"set-address", "0", "--yes"}), "'0'"},
        UsageCase{"set_address_without_yes", With({"set-address", "5"}), "--yes"},
        UsageCase{"set_address_with_address", With({"set-address", "5", "--yes", "--address", "2"}), "--address"},
        UsageCase{"stray_argument", With({"read", "extra"}), "'extra'"},
        UsageCase{"test_current_too_high", With({"test", "--current", "6"}), "'6'"},
        UsageCase{"test_cutoff_too_low", With({"test", "--cutoff", "0"}), "'0'"},
        UsageCase{"test_power_word", With({"test", "--power", "max"}), "'max'"},
        UsageCase{"test_rated_zero", With({"test", "--rated", "0"}), "'0'"},
        UsageCase{"test_rated_negative", With({"test", "--rated", "-5"}), "'-5'"},
        UsageCase{"test_stop_voltage_too_high", With({"test", "--stop-voltage", "31"}), "'31'"},
        UsageCase{"test_stop_readings_zero", With({"test", "--stop-voltage", "3", "--stop-readings", "0"}), "'0'"},
        UsageCase{"test_stop_readings_alone", With({"test", "--stop-readings", "3"}), "--stop-voltage"},
        UsageCase{"test_stop_temperature_word", With({"test", "--stop-temperature", "hot"}), "'hot'"},
        UsageCase{"test_stop_capacity_zero", With({"test", "--stop-capacity", "0"}), "'0'"},
        UsageCase{"test_stop_energy_too_big", With({"test", "--stop-energy", "20000"}), "'20000'"},
        UsageCase{"test_stop_time_unit", With({"test", "--stop-time", "2d"}), "'2d'"},
        UsageCase{"test_stop_collapse_too_big", With({"test", "--stop-collapse", "2"}), "'2'"},
        UsageCase{"test_collapse_readings_when_off",
                  With({"test", "--stop-collapse", "off", "--collapse-readings", "3"}), "--collapse-readings"},
        UsageCase{"test_reconnect_too_short", With({"test", "--reconnect-time", "0.5"}), "'0.5'"},
        UsageCase{"test_lang_unknown", With({"test", "--lang", "fr"}), "'fr'"},
        UsageCase{"test_label_two_lines", With({"test", "--label", "a\nb"}), "--label"},
        UsageCase{"test_flag_with_value", With({"test", "--no-trip-stop=1"}), "'1'"},
        UsageCase{"test_json", With({"test", "--json"}), "--json"},
        UsageCase{"label_with_read", With({"read", "--label", "x"}), "--label"},
        UsageCase{"test_no_folder", With({"test", "--folder", "/nonexistent/loadctl"}), "'/nonexistent/loadctl'"}),
    [](const testing::TestParamInfo<UsageCase>& row) { return std::string(row.param.name); });

// Asks for no port and expects status 0, so help has to be handled before the options a command
// needs are checked.
TEST(Help, ListsEveryCommandAndTheExitStatuses) {
    const ProgramResult result = Loadctl({"--help"});
    EXPECT_EQ(result.exitStatus, 0);
    // 129, 130 and 143 are exit statuses by the shell's convention of 128 plus the signal number:
    // SIGHUP is 1, SIGINT 2 and SIGTERM 15. The words are searched for exactly as written, so "on,
    // off" must stand in the text with its comma.
    for (const char* word :
         {"ports", "scan", "read", "watch", "set", "on, off", "clear", "set-address", "--port", "--baud", "--retries",
          "--timeout", "--quiet", "--address", "test", "130", "143", "129", "| head"}) {
        EXPECT_NE(result.output.find(word), std::string::npos) << word;
    }
}

TEST(Help, EachCommandExplainsItself) {
    // Pairs each command with a word that its own help must contain, such as the range of set's
    // current or the --yes that set-address insists on. A new command needs a row here, as nothing
    // takes the list from loadctl itself.
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"ports", "by-id"},       {"scan", "1-32"},          {"read", "--json"}, {"watch", "--interval"},
        {"set", "0.01 .. 5"},     {"on", "output on"},       {"off", "output"},  {"clear", "counters"},
        {"set-address", "--yes"}, {"test", "--stop-voltage"}};
    for (const auto& [command, word] : commands) {
        // Even commands that otherwise refuse to run without a port or a further argument must
        // answer --help with status 0.
        const ProgramResult result = Loadctl({command, "--help"});
        EXPECT_EQ(result.exitStatus, 0) << command;
        // The command's name is part of the text searched for, so the general help printed in
        // place of the command's own doesn't pass unless it holds that same usage line.
        EXPECT_NE(result.output.find("Usage: loadctl " + command), std::string::npos) << result.output;
        EXPECT_NE(result.output.find(word), std::string::npos) << command << ": " << result.output;
        EXPECT_NE(result.output.find("Exit status"), std::string::npos) << command;
    }
    // Only the start is compared, so the test doesn't have to change with each new version number.
    EXPECT_EQ(Loadctl({"--version"}).output.rfind("loadctl ", 0), 0u);
}

} // namespace
