/*
 * Keeps loadctl's options in one constant table and builds the CLI11 parser from it. Each row
 * names the commands it goes with and a take function that checks the value, stores it in the
 * Invocation and returns an error text or an empty string. ForEachOption adds the broker's options
 * to the rows and feeds the parser, OptionNames and CommandsOf alike, so a new row reaches all
 * three. The root parser and the commands' parsers share one list, given, which records what was
 * met on the line and catches repeats.
 */
#include "option_table.h"

#include "address_rule.h"
#include "broker_options.h"
#include "cmdline.h"
#include "preset_limits.h"
#include "registers.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace loadpanel::cli {

// DeclareCommandLine compares groups by address, not by text, so a row that belongs to this group
// must use this constant and not a literal with the same words.
const char* const kSharedGroup = "Options shared by the commands on the line";

namespace {

constexpr protocol::AddressRange kModule = protocol::kModuleAddressRange;

const char* const kOwnGroup = "Options";
const char* const kRulesGroup = "Rules (the module's cut-off ends most tests; each rule is off unless said)";
const char* const kBrokerGroup = "Publishing to an MQTT broker";

// A set of commands, one bit each.
constexpr unsigned Of(std::initializer_list<Command> commands) {
    // A command with enum value n sets bit n, so the enum's values must stay below the number of
    // bits in an unsigned.
    unsigned bits = 0;
    for (Command command : commands) {
        bits |= 1u << static_cast<unsigned>(command);
    }
    return bits;
}

constexpr bool Has(unsigned commands, Command command) {
    return (commands & Of({command})) != 0;
}

// The commands that take the serial line's options. Ports, recover and report are left out, so
// --port or --baud does not go with them.
constexpr unsigned kOnTheLine = Of({Command::Scan, Command::Read, Command::Watch, Command::Set, Command::On,
                                    Command::Off, Command::Clear, Command::SetAddress, Command::Test, Command::Run});
constexpr unsigned kReading = Of({Command::Read, Command::Watch});

// Digits only, so a sign, a space or an empty text is refused. The limit of nine characters keeps
// the value at 999999999 or less, which fits a 32-bit long, so strtol cannot overflow. value is
// written even when it is out of range: use it only when this returns true.
bool WholeNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// A plain decimal number ("2", "0.5", ".25"); no sign, exponent, hex, inf or nan.
bool DecimalNumber(const std::string& text, double& value) {
    // find and rfind agree when there is one point or none, so "1.2.3" is refused. A lone "."
    // passes the character test but holds no digit, hence its own check; "5." is accepted.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return false;
    }
    // strtod reports a number too large for a double through errno and never clears it, so an old
    // error left there would make a good value fail.
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

// Seconds, or a number with s, m or h after it.
bool Duration(const std::string& text, double& seconds) {
    double scale = 1.0;
    // The suffix is cut off a copy and the rest must be a plain decimal: "10m" leaves "10" and
    // gives 10 * 60 = 600, "1.5h" gives 1.5 * 3600 = 5400, "90" stays 90. A lone "s" leaves
    // nothing and is refused below. Zero passes, so each caller sets its own lower bound.
    std::string number = text;
    if (!number.empty()) {
        switch (number.back()) {
        case 's':
            number.pop_back();
            break;
        case 'm':
            scale = 60.0;
            number.pop_back();
            break;
        case 'h':
            scale = 3600.0;
            number.pop_back();
            break;
        default:
            break;
        }
    }
    if (!DecimalNumber(number, seconds)) {
        return false;
    }
    seconds *= scale;
    return true;
}

// The text must be one of the protocol's known rates before atoi sees it, so atoi needs no error
// check. baud keeps its old value on failure.
bool BaudRate(const std::string& text, int& baud) {
    if (protocol::BaudCodeOf(text) < 0) {
        return false;
    }
    baud = std::atoi(text.c_str());
    return true;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string BaudList() {
    std::string list;
    for (const char* text : protocol::kBaudTexts) {
        list += (list.empty() ? "" : ", ") + std::string(text);
    }
    return list;
}

// The text must be longer than the tail, so ".csv" alone does not count as ending in ".csv".
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// slot is set only once the value has passed both checks, so after an error it still holds what it
// held before. The range check is the protocol's own, by way of PresetRegister, so the limits are
// not repeated here.
std::string PresetValue(const std::string& option, const std::string& text, const protocol::PresetLimit& limit,
                        std::optional<double>& slot) {
    double value = 0;
    if (!DecimalNumber(text, value)) {
        return "bad value " + Quoted(text) + " for " + option + ": not a number";
    }
    if (!protocol::PresetRegister(limit, value)) {
        return "bad value " + Quoted(text) + " for " + option + ": " + protocol::PresetRangeText(limit, value);
    }
    slot = value;
    return "";
}

// A rule's limit: a number in [low, high], or "off" where the rule is on by default.
std::string RuleLimit(const std::string& option, const std::string& text, double low, double high, const char* unit,
                      bool mayBeOff, std::optional<double>& slot) {
    // Emptying the slot is what switches a rule off. Where mayBeOff is false the word falls
    // through to the number check and is refused there.
    if (mayBeOff && text == "off") {
        slot.reset();
        return "";
    }
    double value = 0;
    // Both ends of the range are allowed. For --stop-temperature 200 the message ends in "0 .. 150
    // °C, or off".
    if (!DecimalNumber(text, value) || value < low || value > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g .. %g %s", low, high, unit);
        return "bad value " + Quoted(text) + " for " + option + ": " + range + (mayBeOff ? ", or off" : "");
    }
    slot = value;
    return "";
}

std::string RuleReadings(const std::string& option, const std::string& text, int& slot) {
    long value = 0;
    if (!WholeNumber(text, 1, 1000, value)) {
        return "bad value " + Quoted(text) + " for " + option + ": readings in a row, 1 .. 1000";
    }
    // The cast loses nothing, as the value is at most 1000.
    slot = static_cast<int>(value);
    return "";
}

// One option: the commands it goes with, its value's name (nullptr for a flag), its help, and what it does with
// its value, giving an error or "". A constant table: building one would be a good part of a parse's cost.
struct Option {
    // Plain pointers, and a function pointer for take, let the table be constexpr. The lambdas in
    // the rows must therefore capture nothing and reach the settings only through their Invocation
    // parameter.
    const char* name;
    unsigned commands;
    const char* value;
    const char* help;
    // Null for the broker's options: Declare then calls mqtt::TakeBrokerOption in its place.
    std::string (*take)(Invocation&, const std::string&);
    const char* group = kOwnGroup;
    Command helpCommand = Command::Ports; // helpForCommand, if set, is this command's own wording of the help
    const char* helpForCommand = nullptr;
};

// The order of the rows is the order in which options are declared and in which OptionNames lists
// them. A row that ends after its take function goes into the group "Options" and has one help
// text for all its commands.
constexpr Option kCommandOptions[] = {
    {"--port", kOnTheLine, "DEVICE",
     "the serial device: a path such as /dev/ttyUSB0 or\n/dev/serial/by-id/..., or COMn (COM1 is /dev/ttyUSB0)",
     [](Invocation& in, const std::string& v) -> std::string {
         // Only an empty name is refused here; whether the device exists is not looked at.
         if (v.empty()) {
             return "bad value '' for --port: a device path or COMn";
         }
         in.port = v;
         return "";
     },
     kSharedGroup},
    {"--baud", kOnTheLine, "RATE", "the line rate: 4800, 9600, 19200, 38400, 57600 or 115200\n(default 9600)",
     [](Invocation& in, const std::string& v) -> std::string {
         // The rates are gathered in a local list, so one bad item leaves in.bauds as it was. take
         // is not told the command, so a list or "all" is stored in the same way for each command
         // that has the option.
         std::vector<int> bauds;
         if (v == "all") {
             for (const char* text : protocol::kBaudTexts) {
                 bauds.push_back(std::atoi(text));
             }
         } else {
             std::size_t start = 0;
             while (true) {
                 const std::size_t comma = v.find(',', start);
                 // For "9600,19200" the first comma is at 4, so the item is "9600" and start
                 // becomes 5; no comma follows, so the rest, "19200", is the last item. An empty
                 // item, as in "9600,,19200", goes through BaudRate like the others.
                 const std::string one = v.substr(start, comma == std::string::npos ? comma : comma - start);
                 int baud = 0;
                 if (!BaudRate(one, baud)) {
                     return "bad value " + Quoted(one) + " for --baud: one of " + BaudList();
                 }
                 bauds.push_back(baud);
                 if (comma == std::string::npos) {
                     break;
                 }
                 start = comma + 1;
             }
         }
         in.bauds = bauds;
         return "";
     },
     kSharedGroup, Command::Scan, "the rates to probe: one, a list such as 9600,19200, or all\n(default 9600)"},
    {"--address",
     Of({Command::Scan, Command::Read, Command::Watch, Command::Set, Command::On, Command::Off, Command::Clear,
         Command::Test, Command::Run}),
     "LIST", "the modules to talk to, such as 1 or 1,2,3 or 1-4 (default 1);\nseveral are polled in turn on one bus",
     [](Invocation& in, const std::string& v) -> std::string {
         const auto addresses = ParseAddressList(v);
         if (!addresses) {
             return "bad value " + Quoted(v) + " for --address: distinct addresses 1 .. 255, such as 1,2,3 or 1-4";
         }
         in.addresses = *addresses;
         return "";
     },
     kSharedGroup, Command::Scan, "the addresses to probe, such as 1-10 (default 1-32)"},
    {"--timeout", kOnTheLine, "MS",
     "give up on a reply after MS milliseconds (default 500); an\nexchange ends as soon as its reply is complete",
     [](Invocation& in, const std::string& v) -> std::string {
         long value = 0;
         if (!WholeNumber(v, 1, 60000, value)) {
             return "bad value " + Quoted(v) + " for --timeout: milliseconds 1 .. 60000";
         }
         in.timeoutMs = static_cast<int>(value);
         return "";
     },
     kSharedGroup},
    {"--retries", kOnTheLine, "N", "try a failed read N more times (default 1); writes are never\nrepeated",
     [](Invocation& in, const std::string& v) -> std::string {
         long value = 0;
         // Zero is allowed and means that a failed read is not tried again.
         if (!WholeNumber(v, 0, 10, value)) {
             return "bad value " + Quoted(v) + " for --retries: a whole number 0 .. 10";
         }
         in.retries = static_cast<int>(value);
         return "";
     },
     kSharedGroup},
    {"--quiet", kOnTheLine | Of({Command::Recover, Command::Report}), nullptr, "no confirmations, only data and errors",
     [](Invocation& in, const std::string&) -> std::string {
         in.quiet = true;
         return "";
     },
     kSharedGroup},
    {"--json", kReading, nullptr, "an object, an array for several modules, with the presets",
     [](Invocation& in, const std::string&) -> std::string {
         // --json and --csv write the same field, so if both are taken the later one stays.
         in.format = Format::Json;
         return "";
     },
     kOwnGroup, Command::Watch, "one JSON object a line"},
    {"--csv", kReading, nullptr, "the data file's columns, with an address column for several modules",
     [](Invocation& in, const std::string&) -> std::string {
         in.format = Format::Csv;
         return "";
     },
     kOwnGroup, Command::Watch, "the data file's columns"},
    {"--interval", Of({Command::Watch, Command::Test, Command::Run}), "S",
     "poll every S seconds (default 0.5; 0 polls back to back)",
     [](Invocation& in, const std::string& v) -> std::string {
         double seconds = 0;
         // The limit is one day: "24h" gives 24 * 3600 = 86400 and passes, "25h" gives 90000 and
         // does not. Duration lets no sign through, so there is no need to test for a negative
         // value.
         if (!Duration(v, seconds) || seconds > 86400) {
             return "bad value " + Quoted(v) + " for --interval: seconds 0 .. 86400";
         }
         in.intervalS = seconds;
         return "";
     },
     kOwnGroup, Command::Test, "poll every S seconds (default 0.5)"},
    {"--count", Of({Command::Watch}), "N", "stop after N rounds",
     [](Invocation& in, const std::string& v) -> std::string {
         long value = 0;
         // The upper bound is the largest number WholeNumber can accept, nine digits.
         if (!WholeNumber(v, 1, 999999999, value)) {
             return "bad value " + Quoted(v) + " for --count: a whole number from 1";
         }
         in.count = value;
         return "";
     }},
    {"--duration", Of({Command::Watch}), "T", "stop after T: seconds, or with s, m or h (90s, 10m, 2h)",
     [](Invocation& in, const std::string& v) -> std::string {
         double seconds = 0;
         // Zero is refused here, unlike for --interval, where it means polling without a pause.
         if (!Duration(v, seconds) || seconds <= 0) {
             return "bad value " + Quoted(v) + " for --duration: seconds, or with s, m or h";
         }
         in.durationS = seconds;
         return "";
     }},
    {"--output", Of({Command::Watch}), "FILE",
     "also write FILE, a new file: .csv (the data file's columns, an address\n"
     "column for several modules), .jsonl, or .xlsx (the window's workbook\n"
     "with its journal and its data file NAME.data.csv; one workbook per\n"
     "module, NAME_a1.xlsx, ...; a name taken becomes NAME_2, always said)",
     [](Invocation& in, const std::string& v) -> std::string {
         // The ending is compared as typed, so ".CSV" is not accepted.
         if (!EndsWith(v, ".csv") && !EndsWith(v, ".jsonl") && !EndsWith(v, ".xlsx")) {
             return "bad value " + Quoted(v) + " for --output: a .csv, .jsonl or .xlsx file";
         }
         // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
         // the file name. "out/.csv" passes the ending check but leaves ".csv" here, whose first
         // point is at 0, and is refused; so is any other name that begins with a point.
         const std::string file = v.substr(v.find_last_of('/') + 1);
         if (file.find('.') == 0) {
             return "bad value " + Quoted(v) + " for --output: a name before the extension";
         }
         in.output = v;
         return "";
     }},
    {"--current", Of({Command::Set, Command::Test}), "A", "set current, 0.01 .. 5",
     [](Invocation& in, const std::string& v) {
         return PresetValue("--current", v, protocol::kSetCurrentLimit, in.current);
     },
     kOwnGroup, Command::Test, "discharge current, 0.01 .. 5 (default 1)"},
    {"--cutoff", Of({Command::Set, Command::Test}), "V", "cut-off voltage, 0.1 .. 30",
     [](Invocation& in, const std::string& v) {
         return PresetValue("--cutoff", v, protocol::kCutoffVoltageLimit, in.cutoff);
     },
     kOwnGroup, Command::Test, "the module's cut-off voltage, 0.1 .. 30 (default 3)"},
    {"--power", Of({Command::Set, Command::Test}), "W", "power limit, 1 .. 30",
     [](Invocation& in, const std::string& v) {
         return PresetValue("--power", v, protocol::kPowerLimitLimit, in.power);
     },
     kOwnGroup, Command::Test, "power limit, 1 .. 30 (default 25)"},
    {"--module-baud", Of({Command::Set}), "RATE",
     "the module's own line rate, 4800 .. 115200; it answers at that\nrate from then on",
     [](Invocation& in, const std::string& v) -> std::string {
         // What is stored is the protocol's code for the rate, not the rate itself as for --baud.
         const int code = protocol::BaudCodeOf(v);
         if (code < 0) {
             return "bad value " + Quoted(v) + " for --module-baud: one of " + BaudList();
         }
         in.moduleBaudCode = code;
         return "";
     }},
    {"--label", Of({Command::Test, Command::Run}), "TEXT",
     "the battery's label; it names the files (default: the time)",
     [](Invocation& in, const std::string& v) -> std::string {
         // The limit counts bytes, not characters: in UTF-8 a Chinese character usually takes
         // three, so about 66 of them fit.
         if (v.find_first_of("\r\n") != std::string::npos || v.size() > 200) {
             return "bad value " + Quoted(v) + " for --label: one line of at most 200 bytes";
         }
         in.label = v;
         return "";
     },
     kOwnGroup, Command::Run, "the battery's label; it names the files (default: the program's name)"},
    {"--rated", Of({Command::Test}), "MAH", "its rated capacity, for the percentage (optional)",
     [](Invocation& in, const std::string& v) -> std::string {
         double value = 0;
         if (!DecimalNumber(v, value) || value <= 0 || value > 1000000) {
             return "bad value " + Quoted(v) + " for --rated: mAh above 0, at most 1000000";
         }
         in.ratedMah = value;
         return "";
     }},
    {"--folder", Of({Command::Test, Command::Run, Command::Recover}), "DIR",
     "where the files go (default: the current folder)",
     [](Invocation& in, const std::string& v) -> std::string {
         std::error_code ignored;
         // The overload with an error code does not throw; a path that cannot be examined counts
         // as not a folder.
         if (!std::filesystem::is_directory(v, ignored)) {
             return "bad value " + Quoted(v) + " for --folder: not a folder";
         }
         in.folder = v;
         return "";
     },
     kOwnGroup, Command::Recover, "where to look (default: the current folder)"},
    {"--lang", Of({Command::Test, Command::Run, Command::Recover, Command::Report}), "en|zh",
     "the report's language (default en)",
     [](Invocation& in, const std::string& v) -> std::string {
         if (v != "en" && v != "zh") {
             return "bad value " + Quoted(v) + " for --lang: en or zh";
         }
         in.lang = v;
         return "";
     }},
    {"--reconnect-time", Of({Command::Test, Command::Run}), "T",
     "the port is retried every 2 s when the link is lost; past T\n(default 60s) the test ends with status 1",
     [](Invocation& in, const std::string& v) -> std::string {
         double seconds = 0;
         if (!Duration(v, seconds) || seconds < 1 || seconds > 86400) {
             return "bad value " + Quoted(v) + " for --reconnect-time: 1 s .. 24h";
         }
         in.reconnectS = seconds;
         return "";
     }},
    {"--stop-voltage", Of({Command::Test}), "V",
     "voltage at or below V for --stop-readings readings in a row\n(default 3)",
     [](Invocation& in, const std::string& v) {
         // "off" is not accepted here, nor for capacity and energy: these rules stay off unless
         // their option is given.
         return RuleLimit("--stop-voltage", v, 0.0, 30, "V", false, in.rules.voltageAtOrBelowV);
     },
     kRulesGroup},
    {"--stop-readings", Of({Command::Test}), "N", "the readings in a row of --stop-voltage, 1 .. 1000",
     [](Invocation& in, const std::string& v) { return RuleReadings("--stop-readings", v, in.rules.voltageReadings); },
     kRulesGroup},
    {"--stop-capacity", Of({Command::Test}), "AH", "capacity reaching AH",
     [](Invocation& in,
        const std::string&
            v) { return RuleLimit("--stop-capacity", v, 0.001, 1000, "Ah", false, in.rules.capacityAh); },
     kRulesGroup},
    {"--stop-energy", Of({Command::Test}), "WH", "energy reaching WH",
     [](Invocation& in,
        const std::string& v) { return RuleLimit("--stop-energy", v, 0.001, 10000, "Wh", false, in.rules.energyWh); },
     kRulesGroup},
    {"--stop-time", Of({Command::Test}), "T", "elapsed time reaching T (seconds, or with s, m or h)",
     [](Invocation& in, const std::string& v) -> std::string {
         double seconds = 0;
         // The limit is 1000 * 3600 = 3600000 seconds, so "1000h" itself still passes.
         if (!Duration(v, seconds) || seconds <= 0 || seconds > 1000 * 3600.0) {
             return "bad value " + Quoted(v) + " for --stop-time: seconds, or with s, m or h, up to 1000h";
         }
         in.rules.durationS = seconds;
         return "";
     },
     kRulesGroup},
    {"--stop-temperature", Of({Command::Test}), "C|off", "temperature reaching C (default 75)",
     [](Invocation& in, const std::string& v) {
         return RuleLimit("--stop-temperature", v, 0.0, 150, "°C", true, in.rules.temperatureC);
     },
     kRulesGroup},
    {"--stop-collapse", Of({Command::Test}), "A|off",
     "current at or below A with the output on for --collapse-readings\n"
     "readings (default 0.02 A, 5): the battery's own protection opened",
     [](Invocation& in, const std::string& v) -> std::string {
         // This rule is a switch and a limit rather than one optional, so the value goes through a
         // local. "0.05" turns the switch on and sets the limit to 0.05; "off" leaves below empty,
         // which turns the switch off and keeps the old limit. A bad value leaves it empty too, so
         // the rules count only when the returned error is empty.
         std::optional<double> below;
         const std::string error = RuleLimit("--stop-collapse", v, 0.0, 1, "A", true, below);
         in.rules.currentCollapse = below.has_value();
         in.rules.collapseBelowA = below.value_or(in.rules.collapseBelowA);
         return error;
     },
     kRulesGroup},
    {"--collapse-readings", Of({Command::Test}), "N", "the readings of --stop-collapse, 1 .. 1000",
     [](Invocation& in, const std::string& v) {
         return RuleReadings("--collapse-readings", v, in.rules.collapseReadings);
     },
     kRulesGroup},
    {"--no-trip-stop", Of({Command::Test}), nullptr,
     "a protection trip the module reports (UVLO, OPP, OTP) ends nothing",
     [](Invocation& in, const std::string&) -> std::string {
         in.rules.protectionTrip = false;
         return "";
     },
     kRulesGroup},
    {"--no-output-off-stop", Of({Command::Test}), nullptr, "the output found off ends nothing",
     [](Invocation& in, const std::string&) -> std::string {
         in.rules.outputFoundOff = false;
         return "";
     },
     kRulesGroup},
    {"--check", Of({Command::Run}), nullptr, "read and check the program, without a port, and end",
     [](Invocation& in, const std::string&) -> std::string {
         in.check = true;
         return "";
     }},
    {"--no-prompt", Of({Command::Run}), nullptr,
     "skip the program's prompt steps (no Enter awaited); needed\nwhen standard input is no terminal",
     [](Invocation& in, const std::string&) -> std::string {
         in.noPrompt = true;
         return "";
     }},
    {"--yes", Of({Command::SetAddress}), nullptr, "go ahead: every module on the line takes the new address",
     [](Invocation& in, const std::string&) -> std::string {
         in.yes = true;
         return "";
     }},
};

// Calls visit with every option: the commands' own, then the broker's, whose take is mqtt::TakeBrokerOption.
template <typename Visit> void ForEachOption(Visit visit) {
    for (const Option& option : kCommandOptions) {
        visit(option);
    }
    for (const mqtt::BrokerOption& broker : mqtt::BrokerOptions()) {
        // This Option is a temporary that ends with the call, so visit must copy what it wants to
        // keep and not hold on to the reference. The null take marks it as the broker's.
        visit(Option{broker.name, Of({Command::Watch, Command::Test, Command::Run}), broker.value, broker.help, nullptr,
                     kBrokerGroup});
    }
}

// helpForCommand is tested first because helpCommand has a default that means nothing alone. For
// --interval, test gets its own wording while watch and run get the common one.
const char* HelpFor(const Option& option, Command command) {
    return option.helpForCommand != nullptr && option.helpCommand == command ? option.helpForCommand : option.help;
}

// Declares option on app: every value is taken once, through take.
void Declare(CLI::App& app, const Option& option, const char* help, const char* group, Invocation& in,
             std::vector<std::string>& given) {
    // The name, like take below, is copied into the callback, since the callback runs during the
    // parse, when the Option passed in may be gone. in and given are held by reference and must
    // still be alive then.
    const std::string name = option.name;
    const auto take = [take = option.take, &in, &given, name](const std::string& value) -> std::string {
        // given is shared by the root and the commands, so an option said once before the command
        // and once after it is found here as well.
        if (std::find(given.begin(), given.end(), name) != given.end()) {
            return "option " + name + " given twice";
        }
        // Recorded before the value is checked, so a name is in given even if its value turns out
        // bad.
        given.push_back(name);
        return take != nullptr ? take(in, value) : mqtt::TakeBrokerOption(name, value, in.broker, in.publish);
    };
    CLI::Option* declared = option.value == nullptr ? cmdline::AddFlag(app, name, help, take)
                                                    : cmdline::AddValue(app, name, option.value, help, take);
    declared->group(group);
}

} // namespace

// Built at the first call and kept until the program ends, so references to its entries stay
// valid; DeclareCommandLine relies on that. The order here is the order in which the commands are
// declared. cells and serve have no entry because LoadctlMain passes them on before any parsing.
const std::vector<CommandEntry>& Commands() {
    static const std::vector<CommandEntry> commands = {
        {"ports", Command::Ports, "list the serial devices"},
        {"scan", Command::Scan, "find modules: probe addresses at one or more rates"},
        {"read", Command::Read, "one reading: a table, --json or --csv"},
        {"watch", Command::Watch, "poll and print a line per reading; --output writes a file"},
        {"set", Command::Set, "write the presets (--current, --cutoff, --power, --module-baud)"},
        {"on", Command::On, "switch the output"},
        {"off", Command::Off, "switch the output"},
        {"clear", Command::Clear, "clear the capacity, energy and time counters"},
        {"set-address", Command::SetAddress, "give every module on the line a new address (needs --yes)"},
        {"test", Command::Test, "a capacity test: discharge until a rule ends it, then the summary\nand the report"},
        {"run", Command::Run,
         "a discharge program (PROGRAM.json): its steps in turn, then the summary\nand the report"},
        {"recover", Command::Recover, "after a crash: workbooks from journals, reports of cut-short tests"},
        {"report", Command::Report, "write a test's report again from its NAME.summary.json"},
    };
    return commands;
}

const char* CommandName(Command command) {
    for (const CommandEntry& entry : Commands()) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return "?";
}

// Gives the addresses in the order written, with ranges spelled out: "1,3-5" gives 1, 3, 4, 5. One
// bad item spoils the whole list: "4-1" runs backwards, "1-" lacks an end, and in "1-3,2" the 2
// comes twice.
std::optional<std::vector<std::uint8_t>> ParseAddressList(const std::string& text) {
    std::vector<std::uint8_t> addresses;
    std::set<long> seen;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        // Only the first dash splits the item. In "1-2-3" the second half is "2-3", which
        // WholeNumber refuses for its dash.
        const std::size_t dash = item.find('-');
        long first = 0;
        long last = 0;
        if (dash == std::string::npos) {
            if (!WholeNumber(item, kModule.lowest, kModule.highest, first)) {
                return std::nullopt;
            }
            last = first;
        } else if (!WholeNumber(item.substr(0, dash), kModule.lowest, kModule.highest, first) ||
                   !WholeNumber(item.substr(dash + 1), kModule.lowest, kModule.highest, last) || last < first) {
            return std::nullopt;
        }
        // The counter is a long because a std::uint8_t would wrap from 255 to 0 and never get past
        // a range that ends at 255.
        for (long address = first; address <= last; ++address) {
            if (!seen.insert(address).second) {
                return std::nullopt;
            }
            addresses.push_back(static_cast<std::uint8_t>(address));
        }
        if (comma == std::string::npos) {
            return addresses;
        }
        start = comma + 1;
    }
}

// Covers the table and the broker's options. --version, the help flag and the operands SUMMARY,
// PROGRAM and NEW are not in it, as DeclareCommandLine adds them on its own.
std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    ForEachOption([&names](const Option& option) { names.push_back(option.name); });
    return names;
}

// An unknown name gives an empty set. So do "--version", "SUMMARY", "PROGRAM" and "NEW", which can
// stand in given without being options of the table.
std::set<Command> CommandsOf(const std::string& name) {
    std::set<Command> commands;
    ForEachOption([&name, &commands](const Option& option) {
        if (name == option.name) {
            for (const CommandEntry& entry : Commands()) {
                if (Has(option.commands, entry.command)) {
                    commands.insert(entry.command);
                }
            }
        }
    });
    return commands;
}

// CommandFirst builds a parser for the command in first alone, and for none if first is empty. The
// other modes declare every command along with the options before it, and OptionsFirst puts off
// each command's own options until the command is met. The parser's callbacks write to in and
// given, so both must outlive the returned object.
std::unique_ptr<CLI::App> DeclareCommandLine(Invocation& in, std::vector<std::string>& given, Declared declared,
                                             std::optional<Command> first) {
    auto root = std::make_unique<CLI::App>("Controls 30 W DC electronic load modules over Modbus RTU from the shell.",
                                           "loadctl");
    // Arguments the parser does not know are kept by CLI11 instead of ending the parse with an
    // error, which leaves it to the caller to tell of them.
    root->allow_extras();
    root->require_subcommand(0, 1);
    // CLI11's own -h,--help serves a line that begins with its command; the help's texts are for the help.
    if (declared != Declared::CommandFirst) {
        // Each command takes this help flag over as it is added.
        root->set_help_flag("-h,--help", "show this text");
        // The flag only leaves its name in given; nothing is printed during the parse.
        cmdline::AddFlag(*root, "--version", "show the version", [&given](const std::string&) {
            given.push_back("--version");
            return std::string();
        })->group(kOwnGroup);
    }
    for (const CommandEntry& entry : Commands()) {
        // A line that begins with its command can meet no other.
        if (declared == Declared::CommandFirst && (!first || *first != entry.command)) {
            continue;
        }
        CLI::App* command = root->add_subcommand(entry.name, entry.summary);
        command->allow_extras();
        // This may run long after the loop has moved on. command belongs to root and entry to the
        // static list in Commands(), so both are still there. The unnamed parameter is the
        // argument count that CLI11 passes to a preparse callback; it is not used.
        const auto declare = [command, &entry, &in, &given](std::size_t) {
            // The operands of report, run and set-address are declared by hand since they are not
            // in the table. Each one leaves its name in given, which shows later whether it was on
            // the line.
            if (entry.command == Command::Report) {
                cmdline::AddValue(*command, "SUMMARY", "NAME.summary.json", "the test's summary file",
                                  [&in, &given](const std::string& text) -> std::string {
                                      in.summaryFile = text;
                                      given.push_back("SUMMARY");
                                      return "";
                                  });
            }
            if (entry.command == Command::Run) {
                cmdline::AddValue(*command, "PROGRAM", "PROGRAM.json", "the program file",
                                  [&in, &given](const std::string& text) -> std::string {
                                      // An empty text is refused before PROGRAM is recorded, so
                                      // the name in given means that a path is there.
                                      if (text.empty()) {
                                          return "bad program file '': a path to PROGRAM.json";
                                      }
                                      in.programFile = text;
                                      given.push_back("PROGRAM");
                                      return "";
                                  });
            }
            if (entry.command == Command::SetAddress) {
                cmdline::AddValue(*command, "NEW", "NEW", "the new address, 1 .. 255",
                                  [&in, &given](const std::string& text) -> std::string {
                                      long address = 0;
                                      if (!WholeNumber(text, kModule.lowest, kModule.highest, address)) {
                                          return "bad new address " + Quoted(text) + ": a whole number 1 .. 255";
                                      }
                                      // WholeNumber has already held the value to the module
                                      // address range, so the cast cuts nothing off.
                                      in.newAddress = static_cast<std::uint8_t>(address);
                                      given.push_back("NEW");
                                      return "";
                                  });
            }
            ForEachOption([&](const Option& option) {
                if (Has(option.commands, entry.command)) {
                    // Off the line, the line's options are just the command's own.
                    const bool offTheLine = entry.command == Command::Recover || entry.command == Command::Report;
                    // For recover and report the one shared option is --quiet, which their help
                    // therefore lists under "Options".
                    Declare(*command, option, HelpFor(option, entry.command),
                            offTheLine && option.group == kSharedGroup ? kOwnGroup : option.group, in, given);
                }
            });
        };
        // Declaring options is most of a parse's cost, so a command's own are declared once it is met.
        if (declared == Declared::OptionsFirst) {
            // CLI11 calls this when it meets the command and before it parses the command's
            // arguments, so the options are there in time.
            command->preparse_callback(declare);
        } else {
            declare(0);
        }
    }
    // Before the command, every option is taken too; whether it goes with the command is checked once it is known.
    // Only the shared ones are in the root's help.
    if (declared != Declared::CommandFirst) {
        // An option can thus be declared twice, here and on its command, both times with the same
        // take and the same given. An empty group name hides an option from CLI11's help without
        // keeping it from being parsed.
        ForEachOption([&](const Option& option) {
            Declare(*root, option, option.help, option.group == kSharedGroup ? kSharedGroup : "", in, given);
        });
    }
    // help is not in Commands(), so it has no Command value and gets no options. The empty group
    // keeps it out of the list of commands, and allowing extras lets a command's name follow it,
    // as in "help read".
    if (declared != Declared::CommandFirst) {
        CLI::App* help = root->add_subcommand("help", "");
        help->allow_extras();
        help->group("");
    }
    return root;
}

} // namespace loadpanel::cli
