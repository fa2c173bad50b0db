#pragma once

#include "capacity_settings.h"
#include "settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cli {

enum class Command { Ports, Scan, Read, Watch, Set, On, Off, Clear, SetAddress, Test, Run, Recover, Report };

enum class Format { Table, Json, Csv };

// What one loadctl command line asks for, checked: every value is in range and every option belongs to the
// command it is given with.
struct Invocation {
    Command command = Command::Read;
    bool help = false; // COMMAND --help

    std::string port;             // a device path or COMn
    std::vector<int> bauds{9600}; // host line rates; several only for scan
    int retries = 1;              // extra tries of a read that failed
    int timeoutMs = 500;          // for each exchange
    bool quiet = false;           // no progress or confirmations, only data and errors
    std::vector<std::uint8_t> addresses{1};

    Format format = Format::Table;
    double intervalS = 0.5;
    std::optional<long> count;
    std::optional<double> durationS;
    std::string output; // watch: .csv, .jsonl or .xlsx

    // test: the battery, the presets above (defaults as the window's dialog has them) and the rules.
    std::string label;
    std::optional<double> ratedMah;
    capacity::StopRules rules;
    std::string folder = "."; // where the workbook and the test's files go; recover: where to look
    std::string lang = "en";  // the report's language: en or zh
    double reconnectS = 60;   // the link may be lost this long before the test ends

    // set: what is not given is written back as read.
    std::optional<double> current; // A
    std::optional<double> cutoff;  // V
    std::optional<double> power;   // W
    std::optional<int> moduleBaudCode;

    std::string summaryFile; // report: the test's .summary.json

    // run: the program file; --check reads and checks it without a port; --no-prompt skips prompt steps.
    std::string programFile;
    bool check = false;
    bool noPrompt = false;

    std::uint8_t newAddress = 0; // set-address
    bool yes = false;

    // watch: publishing to a broker (--mqtt and the --mqtt-... options).
    bool publish = false;
    mqtt::BrokerSettings broker;
};

struct ParsedArguments {
    enum class Kind { Run, TopHelp, Version, Refused };
    Kind kind = Kind::Run;
    Invocation invocation;
    std::string error; // Refused: what was wrong, naming the bad value
};

// arguments without the program name.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

const char* CommandName(Command command);

// "1", "1,2,3", "1-4,7": distinct addresses 1..255 in the order given; nothing when the text is not one.
std::optional<std::vector<std::uint8_t>> ParseAddressList(const std::string& text);

} // namespace loadpanel::cli
