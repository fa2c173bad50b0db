#include "arguments.h"

#include "address_rule.h"
#include "broker_options.h"
#include "preset_limits.h"
#include "registers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>

namespace loadpanel::cli {

namespace {

constexpr protocol::AddressRange kModule = protocol::kModuleAddressRange;

struct CommandEntry {
    const char* name;
    Command command;
};

constexpr CommandEntry kCommands[] = {
    {"ports", Command::Ports}, {"scan", Command::Scan},       {"read", Command::Read},
    {"watch", Command::Watch}, {"set", Command::Set},         {"on", Command::On},
    {"off", Command::Off},     {"clear", Command::Clear},     {"set-address", Command::SetAddress},
    {"test", Command::Test},   {"recover", Command::Recover}, {"report", Command::Report},
};

// The commands that work on files, not on the line.
const std::set<Command> kOffTheLine = {Command::Ports, Command::Recover, Command::Report};

const std::set<Command> kOnTheLine = {Command::Scan, Command::Read,  Command::Watch,      Command::Set, Command::On,
                                      Command::Off,  Command::Clear, Command::SetAddress, Command::Test};
const std::set<Command> kReading = {Command::Read, Command::Watch};

bool WholeNumber(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return false;
    }
    value = std::strtol(text.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

// A plain decimal number ("2", "0.5", ".25"); no sign, exponent, hex, inf or nan.
bool DecimalNumber(const std::string& text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".") {
        return false;
    }
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

// Seconds, or a number with s, m or h after it.
bool Duration(const std::string& text, double& seconds) {
    double scale = 1.0;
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

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One option: the commands it belongs to, and what it does with its value (nullptr for a flag).
struct Option {
    std::set<Command> commands;
    std::function<std::string(Invocation&, const std::string&)> take; // returns an error, or ""
    bool flag = false;
};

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
    if (mayBeOff && text == "off") {
        slot.reset();
        return "";
    }
    double value = 0;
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
    slot = static_cast<int>(value);
    return "";
}

std::map<std::string, Option> CommandOptions();

// Every option: the commands' own and the broker's.
const std::map<std::string, Option>& Options() {
    static const std::map<std::string, Option> options = [] {
        std::map<std::string, Option> all = CommandOptions();
        for (const mqtt::BrokerOption& broker : mqtt::BrokerOptions()) {
            const std::string name = broker.name;
            all[name] = Option{{Command::Watch, Command::Test},
                               [name](Invocation& in, const std::string& v) {
                                   return mqtt::TakeBrokerOption(name, v, in.broker, in.publish);
                               },
                               broker.value == nullptr};
        }
        return all;
    }();
    return options;
}

std::map<std::string, Option> CommandOptions() {
    return {
        {"--port",
         {kOnTheLine,
          [](Invocation& in, const std::string& v) -> std::string {
              if (v.empty()) {
                  return "bad value '' for --port: a device path or COMn";
              }
              in.port = v;
              return "";
          }}},
        {"--baud",
         {kOnTheLine,
          [](Invocation& in, const std::string& v) -> std::string {
              std::vector<int> bauds;
              if (v == "all") {
                  for (const char* text : protocol::kBaudTexts) {
                      bauds.push_back(std::atoi(text));
                  }
              } else {
                  std::size_t start = 0;
                  while (true) {
                      const std::size_t comma = v.find(',', start);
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
          }}},
        {"--retries",
         {kOnTheLine,
          [](Invocation& in, const std::string& v) -> std::string {
              long value = 0;
              if (!WholeNumber(v, 0, 10, value)) {
                  return "bad value " + Quoted(v) + " for --retries: a whole number 0 .. 10";
              }
              in.retries = static_cast<int>(value);
              return "";
          }}},
        {"--timeout",
         {kOnTheLine,
          [](Invocation& in, const std::string& v) -> std::string {
              long value = 0;
              if (!WholeNumber(v, 1, 60000, value)) {
                  return "bad value " + Quoted(v) + " for --timeout: milliseconds 1 .. 60000";
              }
              in.timeoutMs = static_cast<int>(value);
              return "";
          }}},
        {"--quiet",
         {[] {
              std::set<Command> commands = kOnTheLine;
              commands.insert({Command::Recover, Command::Report});
              return commands;
          }(),
          [](Invocation& in, const std::string&) -> std::string {
              in.quiet = true;
              return "";
          },
          true}},
        {"--address",
         {{Command::Scan, Command::Read, Command::Watch, Command::Set, Command::On, Command::Off, Command::Clear,
           Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              const auto addresses = ParseAddressList(v);
              if (!addresses) {
                  return "bad value " + Quoted(v) + " for --address: distinct addresses 1 .. 255, such as 1,2,3 or 1-4";
              }
              in.addresses = *addresses;
              return "";
          }}},
        {"--json",
         {kReading,
          [](Invocation& in, const std::string&) -> std::string {
              in.format = Format::Json;
              return "";
          },
          true}},
        {"--csv",
         {kReading,
          [](Invocation& in, const std::string&) -> std::string {
              in.format = Format::Csv;
              return "";
          },
          true}},
        {"--interval",
         {{Command::Watch, Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              double seconds = 0;
              if (!Duration(v, seconds) || seconds > 86400) {
                  return "bad value " + Quoted(v) + " for --interval: seconds 0 .. 86400";
              }
              in.intervalS = seconds;
              return "";
          }}},
        {"--count",
         {{Command::Watch},
          [](Invocation& in, const std::string& v) -> std::string {
              long value = 0;
              if (!WholeNumber(v, 1, 999999999, value)) {
                  return "bad value " + Quoted(v) + " for --count: a whole number from 1";
              }
              in.count = value;
              return "";
          }}},
        {"--duration",
         {{Command::Watch},
          [](Invocation& in, const std::string& v) -> std::string {
              double seconds = 0;
              if (!Duration(v, seconds) || seconds <= 0) {
                  return "bad value " + Quoted(v) + " for --duration: seconds, or with s, m or h";
              }
              in.durationS = seconds;
              return "";
          }}},
        {"--output",
         {{Command::Watch},
          [](Invocation& in, const std::string& v) -> std::string {
              if (!EndsWith(v, ".csv") && !EndsWith(v, ".jsonl") && !EndsWith(v, ".xlsx")) {
                  return "bad value " + Quoted(v) + " for --output: a .csv, .jsonl or .xlsx file";
              }
              const std::string file = v.substr(v.find_last_of('/') + 1);
              if (file.find('.') == 0) {
                  return "bad value " + Quoted(v) + " for --output: a name before the extension";
              }
              in.output = v;
              return "";
          }}},
        {"--current",
         {{Command::Set, Command::Test},
          [](Invocation& in, const std::string& v) {
              return PresetValue("--current", v, protocol::kSetCurrentLimit, in.current);
          }}},
        {"--cutoff",
         {{Command::Set, Command::Test},
          [](Invocation& in, const std::string& v) {
              return PresetValue("--cutoff", v, protocol::kCutoffVoltageLimit, in.cutoff);
          }}},
        {"--power",
         {{Command::Set, Command::Test},
          [](Invocation& in, const std::string& v) {
              return PresetValue("--power", v, protocol::kPowerLimitLimit, in.power);
          }}},
        {"--module-baud",
         {{Command::Set},
          [](Invocation& in, const std::string& v) -> std::string {
              const int code = protocol::BaudCodeOf(v);
              if (code < 0) {
                  return "bad value " + Quoted(v) + " for --module-baud: one of " + BaudList();
              }
              in.moduleBaudCode = code;
              return "";
          }}},
        {"--label",
         {{Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              if (v.find_first_of("\r\n") != std::string::npos || v.size() > 200) {
                  return "bad value " + Quoted(v) + " for --label: one line of at most 200 bytes";
              }
              in.label = v;
              return "";
          }}},
        {"--rated",
         {{Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              double value = 0;
              if (!DecimalNumber(v, value) || value <= 0 || value > 1000000) {
                  return "bad value " + Quoted(v) + " for --rated: mAh above 0, at most 1000000";
              }
              in.ratedMah = value;
              return "";
          }}},
        {"--stop-voltage",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleLimit("--stop-voltage", v, 0.0, 30, "V", false, in.rules.voltageAtOrBelowV);
          }}},
        {"--stop-readings",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleReadings("--stop-readings", v, in.rules.voltageReadings);
          }}},
        {"--stop-temperature",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleLimit("--stop-temperature", v, 0.0, 150, "°C", true, in.rules.temperatureC);
          }}},
        {"--stop-capacity",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleLimit("--stop-capacity", v, 0.001, 1000, "Ah", false, in.rules.capacityAh);
          }}},
        {"--stop-energy",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleLimit("--stop-energy", v, 0.001, 10000, "Wh", false, in.rules.energyWh);
          }}},
        {"--stop-time",
         {{Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              double seconds = 0;
              if (!Duration(v, seconds) || seconds <= 0 || seconds > 1000 * 3600.0) {
                  return "bad value " + Quoted(v) + " for --stop-time: seconds, or with s, m or h, up to 1000h";
              }
              in.rules.durationS = seconds;
              return "";
          }}},
        {"--stop-collapse",
         {{Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              std::optional<double> below;
              const std::string error = RuleLimit("--stop-collapse", v, 0.0, 1, "A", true, below);
              in.rules.currentCollapse = below.has_value();
              in.rules.collapseBelowA = below.value_or(in.rules.collapseBelowA);
              return error;
          }}},
        {"--collapse-readings",
         {{Command::Test},
          [](Invocation& in, const std::string& v) {
              return RuleReadings("--collapse-readings", v, in.rules.collapseReadings);
          }}},
        {"--no-trip-stop",
         {{Command::Test},
          [](Invocation& in, const std::string&) -> std::string {
              in.rules.protectionTrip = false;
              return "";
          },
          true}},
        {"--no-output-off-stop",
         {{Command::Test},
          [](Invocation& in, const std::string&) -> std::string {
              in.rules.outputFoundOff = false;
              return "";
          },
          true}},
        {"--reconnect-time",
         {{Command::Test},
          [](Invocation& in, const std::string& v) -> std::string {
              double seconds = 0;
              if (!Duration(v, seconds) || seconds < 1 || seconds > 86400) {
                  return "bad value " + Quoted(v) + " for --reconnect-time: 1 s .. 24h";
              }
              in.reconnectS = seconds;
              return "";
          }}},
        {"--folder",
         {{Command::Test, Command::Recover},
          [](Invocation& in, const std::string& v) -> std::string {
              std::error_code ignored;
              if (!std::filesystem::is_directory(v, ignored)) {
                  return "bad value " + Quoted(v) + " for --folder: not a folder";
              }
              in.folder = v;
              return "";
          }}},
        {"--lang",
         {{Command::Test, Command::Recover, Command::Report},
          [](Invocation& in, const std::string& v) -> std::string {
              if (v != "en" && v != "zh") {
                  return "bad value " + Quoted(v) + " for --lang: en or zh";
              }
              in.lang = v;
              return "";
          }}},
        {"--yes",
         {{Command::SetAddress},
          [](Invocation& in, const std::string&) -> std::string {
              in.yes = true;
              return "";
          },
          true}},
    };
}

ParsedArguments Refused(std::string error) {
    ParsedArguments result;
    result.kind = ParsedArguments::Kind::Refused;
    result.error = std::move(error);
    return result;
}

// What the options together must make sense as, once each has been read.
std::string CheckCombination(const Invocation& in, const std::set<std::string>& given) {
    if (given.count("--json") != 0 && given.count("--csv") != 0) {
        return "--json and --csv exclude each other";
    }
    if (kOffTheLine.count(in.command) == 0 && in.port.empty()) {
        return std::string(CommandName(in.command)) + " needs --port DEVICE (a path such as /dev/ttyUSB0, or COMn)";
    }
    if (in.command != Command::Scan && in.bauds.size() != 1) {
        return "several rates for --baud are for scan only";
    }
    if (in.command == Command::Set && !in.current && !in.cutoff && !in.power && !in.moduleBaudCode) {
        return "set needs at least one of --current, --cutoff, --power, --module-baud";
    }
    if (in.command == Command::SetAddress && !in.yes) {
        return "set-address readdresses every module on the line: give --yes to go ahead";
    }
    if (in.command == Command::Watch && !in.output.empty() && in.format != Format::Table) {
        return "--output writes the file; leave out --json and --csv";
    }
    if (given.count("--stop-readings") != 0 && !in.rules.voltageAtOrBelowV) {
        return "--stop-readings counts the readings of --stop-voltage: give that too";
    }
    if (given.count("--collapse-readings") != 0 && !in.rules.currentCollapse) {
        return "--collapse-readings goes with the current-collapse rule, which --stop-collapse off turns off";
    }
    bool anyBroker = false;
    for (const std::string& name : given) {
        anyBroker = anyBroker || name.rfind("--mqtt", 0) == 0;
    }
    return mqtt::CheckBrokerOptions(in.broker, in.publish, anyBroker);
}

} // namespace

const char* CommandName(Command command) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.command == command) {
            return entry.name;
        }
    }
    return "?";
}

std::optional<std::vector<std::uint8_t>> ParseAddressList(const std::string& text) {
    std::vector<std::uint8_t> addresses;
    std::set<long> seen;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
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

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments result;
    if (arguments.empty()) {
        return Refused("no command given; loadctl --help lists them");
    }
    const std::string& first = arguments.front();
    if (first == "--help" || first == "-h" || first == "help") {
        result.kind = ParsedArguments::Kind::TopHelp;
        return result;
    }
    if (first == "--version") {
        result.kind = ParsedArguments::Kind::Version;
        return result;
    }
    Invocation& in = result.invocation;
    bool known = false;
    for (const CommandEntry& entry : kCommands) {
        if (first == entry.name) {
            in.command = entry.command;
            known = true;
        }
    }
    if (!known) {
        return Refused("unknown command " + Quoted(first) + "; loadctl --help lists them");
    }
    if (in.command == Command::Scan) {
        in.addresses.clear();
        for (int address = 1; address <= 32; ++address) {
            in.addresses.push_back(static_cast<std::uint8_t>(address));
        }
    }

    std::set<std::string> given;
    bool newAddressGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (name == "--help" || name == "-h") {
            in.help = true;
            return result;
        }
        if (name.rfind("--", 0) != 0) {
            long address = 0;
            if (in.command == Command::SetAddress && !newAddressGiven) {
                if (!WholeNumber(name, kModule.lowest, kModule.highest, address)) {
                    return Refused("bad new address " + Quoted(name) + ": a whole number 1 .. 255");
                }
                in.newAddress = static_cast<std::uint8_t>(address);
                newAddressGiven = true;
                continue;
            }
            if (in.command == Command::Report && in.summaryFile.empty()) {
                in.summaryFile = name;
                continue;
            }
            return Refused("unexpected argument " + Quoted(name));
        }
        std::string value;
        bool inlineValue = false;
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        const auto option = Options().find(name);
        if (option == Options().end()) {
            return Refused("unknown option " + Quoted(name));
        }
        if (option->second.commands.count(in.command) == 0) {
            return Refused("option " + name + " does not go with " + CommandName(in.command));
        }
        if (!given.insert(name).second) {
            return Refused("option " + name + " given twice");
        }
        if (option->second.flag) {
            if (inlineValue) {
                return Refused("option " + name + " takes no value, got " + Quoted(value));
            }
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                return Refused("option " + name + " needs a value");
            }
            value = arguments[++i];
        }
        if (std::string error = option->second.take(in, value); !error.empty()) {
            return Refused(error);
        }
    }
    if (in.command == Command::SetAddress && !newAddressGiven) {
        return Refused("set-address needs the NEW address, 1 .. 255");
    }
    if (in.command == Command::Report && in.summaryFile.empty()) {
        return Refused("report needs the test's summary file, NAME.summary.json");
    }
    if (std::string error = CheckCombination(in, given); !error.empty()) {
        return Refused(error);
    }
    return result;
}

} // namespace loadpanel::cli
