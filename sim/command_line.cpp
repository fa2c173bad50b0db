/*
 * Turns loadsim's arguments into a SimCommandLine. Declare builds the parser, giving each option a
 * closure that checks its text and writes straight into the caller's line. ParseSimCommandLine
 * runs that parser and turns the outcome into the help flag or one error sentence. UsageText lists
 * the same declaration, so the help and the accepted options stay in step. Because the closures
 * hold references into the line, it has to outlive every parse.
 */
#include "command_line.h"

#include "address_rule.h"
#include "cmdline.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace loadpanel::sim {

namespace {

using cmdline::Outcome;

// Accepts a decimal number from low to high, both included, and leaves value alone on failure. The
// whole text must be used up, so "7x" fails, while strtol itself lets "+7" and leading blanks
// through.
bool ParseInt(const std::string& text, long low, long high, long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so a leftover error
    // would refuse a good number.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Zero passes only with zeroAllowed, which the resistances and the time constant use; a speed or
// capacity of zero is refused. On failure value is left alone.
bool ParsePositive(const std::string& text, double& value, bool zeroAllowed) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan" without setting errno. A NaN would slip past the
    // comparisons with zero, so the finite check is needed.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || (!zeroAllowed && parsed == 0.0)) {
        return false;
    }
    value = parsed;
    return true;
}

// "1" or "1,2,3": distinct module addresses 1..255.
bool ParseAddresses(const std::string& text, std::uint8_t& first, std::vector<std::uint8_t>& more) {
    std::vector<std::uint8_t> addresses;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        long value = 0;
        if (!ParseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                      protocol::kModuleAddressRange.lowest, protocol::kModuleAddressRange.highest, value)) {
            return false;
        }
        // A list has at most 255 distinct addresses, so a plain scan is enough to find a repeat.
        for (std::uint8_t seen : addresses) {
            if (seen == value) {
                return false;
            }
        }
        addresses.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::string::npos) {
            break;
        }
        // After a trailing comma start equals the text's length, which substr allows; the empty
        // piece is then refused by ParseInt, as it is for "1,,2".
        start = comma + 1;
    }
    // The results are written only when the whole list has passed. The loop stores at least one
    // address before it breaks, so front is valid: "3,1,2" gives first 3 and more 1 and 2, in the
    // order typed.
    first = addresses.front();
    more.assign(addresses.begin() + 1, addresses.end());
    return true;
}

const char* const kFaults = "Faults";

// loadsim's options, each writing into line.
std::unique_ptr<CLI::App> Declare(SimCommandLine& line) {
    auto app = std::make_unique<CLI::App>(
        "Simulated 30 W electronic load with a lithium cell, a Modbus RTU slave on a pseudo-terminal.", "loadsim");
    // CLI11 then collects arguments it does not recognize instead of raising its own error for
    // them.
    app->allow_extras();
    SimOptions& options = line.options;
    Faults& faults = options.faults;
    // An option's value: taken when check gives true, else refused naming it.
    const auto value = [&app](const char* name, const char* valueName, const char* help,
                              std::function<bool(const std::string&)> check) {
        // The closure runs at parse time, after Declare has returned, so it copies name and check.
        // The copy of name is only a pointer, which suits the string literals passed below.
        return cmdline::AddValue(*app, name, valueName, help, [name, check](const std::string& text) {
            return check(text) ? std::string() : "bad value '" + text + "' for " + name;
        });
    };
    // Makes a check that stores a whole number in slot, and only when it passes. All the bounds
    // given below fit an int, so the cast loses nothing.
    const auto whole = [](long low, long high, int& slot) {
        return [low, high, &slot](const std::string& text) {
            long parsed = 0;
            if (!ParseInt(text, low, high, parsed)) {
                return false;
            }
            slot = static_cast<int>(parsed);
            return true;
        };
    };
    value("--link", "PATH", "put a symbolic link to the terminal at PATH", [&line](const std::string& text) {
        // An empty path is refused because an empty linkPath already means that no link is wanted.
        line.linkPath = text;
        return !text.empty();
    });
    value("--slave", "N[,N...]", "module address 1..255 (default 1); several: one module each on the line",
          [&options](const std::string& text) { return ParseAddresses(text, options.slave, options.moreSlaves); });
    value("--baud", "B", "line rate for pacing replies (default 9600)", whole(50, 4000000, options.baud));
    value("--answer-delay", "MS", "the module's answer time (default 10)", whole(0, 60000, options.answerDelayMs));
    value("--speed", "K", "run the model clock K times faster (default 1)",
          [&options](const std::string& text) { return ParsePositive(text, options.speed, false); });
    value("--capacity", "AH", "cell capacity (default 2.6)",
          [&options](const std::string& text) { return ParsePositive(text, options.capacityAh, false); });
    value("--resistance", "MOHM", "cell internal resistance (default 85)", [&options](const std::string& text) {
        double milliohm = 0.0;
        if (!ParsePositive(text, milliohm, true)) {
            return false;
        }
        // The option is in milliohms and the model works in ohms: 85 becomes 0.085.
        options.resistanceOhm = milliohm / 1000.0;
        return true;
    });
    // The same conversion as for --resistance, for whichever ohm field is passed in; zero is
    // accepted.
    const auto milliohms = [](double& ohms) {
        return [&ohms](const std::string& text) {
            double milliohm = 0.0;
            if (!ParsePositive(text, milliohm, true)) {
                return false;
            }
            ohms = milliohm / 1000.0;
            return true;
        };
    };
    value("--relaxation-s", "S",
          "the cell's voltage relaxes after a current step with this time constant (default 0: at once)",
          [&options](const std::string& text) { return ParsePositive(text, options.relaxationS, true); });
    value("--polarization", "MOHM", "the resistance that relaxes, with --relaxation-s (default 30)",
          milliohms(options.polarizationOhm));
    value("--reported-resistance", "MOHM",
          "what the module's internal-resistance register shows (default: the true one)",
          milliohms(options.reportedResistanceOhm));
    // Declared here, so that it ends the first group.
    app->set_help_flag("--help", "show this text");
    cmdline::AddFlag(*app, "--no-reply", "carry out requests but never answer", [&faults](const std::string&) {
        faults.noReply = true;
        return std::string();
    })->group(kFaults);
    value("--reply-delay", "MS", "answer this much later", whole(0, 60000, faults.replyDelayMs))->group(kFaults);
    value("--reply-end", "MS", "pace each reply so its last byte leaves MS after the request",
          whole(0, 60000, faults.replyEndMs))
        ->group(kFaults);
    value("--split", "N", "write each reply in N pieces", whole(0, 256, faults.splitPieces))->group(kFaults);
    value("--split-gap", "MS", "gap between pieces (default 20)", whole(0, 60000, faults.splitGapMs))->group(kFaults);
    cmdline::AddFlag(*app, "--corrupt-crc", "send replies with a wrong CRC", [&faults](const std::string&) {
        faults.corruptCrc = true;
        return std::string();
    })->group(kFaults);
    cmdline::AddFlag(*app, "--noise", "write stray bytes before each reply", [&faults](const std::string&) {
        faults.noise = true;
        return std::string();
    })->group(kFaults);
    value("--stray-after", "MS", "write stray bytes this long after each reply",
          whole(0, 60000, faults.strayBytesAfterMs))
        ->group(kFaults);
    // The range starts at 1 because 0 in the field means no exception, which is had by leaving the
    // option out.
    value("--exception", "CODE", "answer every request with exception 1, 2 or 3", whole(1, 3, faults.exceptionCode))
        ->group(kFaults);
    cmdline::AddFlag(*app, "--wrong-address", "answer under another module's address", [&faults](const std::string&) {
        faults.wrongAddress = true;
        return std::string();
    })->group(kFaults);
    return app;
}

} // namespace

std::string UsageText() {
    // Only gives the closures something to refer to; nothing is parsed here. It is declared before
    // the parser so that it is destroyed after it.
    SimCommandLine unused;
    const std::unique_ptr<CLI::App> app = Declare(unused);
    return "usage: loadsim [options]\n" + app->get_description() + "\n\n" + cmdline::OptionList(*app, 23) +
           "Runs until SIGINT or SIGTERM.\n";
}

// Returns with help or error set, or neither, but not both. Closures write as they run, so options
// may be partly filled when error is set; look at error and help before using them.
SimCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments) {
    SimCommandLine line;
    const std::unique_ptr<CLI::App> app = Declare(line);
    const Outcome outcome = cmdline::Parse(*app, arguments);
    switch (outcome.kind) {
    case Outcome::Kind::Parsed:
        break;
    case Outcome::Kind::Help:
        line.help = true;
        break;
    case Outcome::Kind::UnknownOption:
        line.error = "unknown option '" + outcome.name + "'";
        break;
    case Outcome::Kind::UnexpectedArgument:
        line.error = "unexpected argument '" + outcome.name + "'";
        break;
    case Outcome::Kind::MissingValue:
        line.error = "option " + outcome.name + " needs a value";
        break;
    case Outcome::Kind::FlagValue:
        line.error = "option " + outcome.name + " takes no value, got '" + outcome.value + "'";
        break;
    case Outcome::Kind::BadValue:
        // Taken as it stands, since the checks in Declare already put the option's name into their
        // message.
        line.error = outcome.message;
        break;
    }
    return line;
}

} // namespace loadpanel::sim
