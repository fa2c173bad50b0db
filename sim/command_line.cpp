#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace loadpanel::sim {

namespace {

bool ParseInt(const std::string& text, long low, long high, long& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParsePositive(const std::string& text, double& value, bool zeroAllowed) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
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
        if (!ParseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), 1, 255,
                      value)) {
            return false;
        }
        for (std::uint8_t seen : addresses) {
            if (seen == value) {
                return false;
            }
        }
        addresses.push_back(static_cast<std::uint8_t>(value));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    first = addresses.front();
    more.assign(addresses.begin() + 1, addresses.end());
    return true;
}

} // namespace

const char* UsageText() {
    return "usage: loadsim [options]\n"
           "Simulated 30 W electronic load with a lithium cell, a Modbus RTU slave on a pseudo-terminal.\n"
           "\n"
           "  --link PATH          put a symbolic link to the terminal at PATH\n"
           "  --slave N[,N...]     module address 1..255 (default 1); several: one module each on the line\n"
           "  --baud B             line rate for pacing replies (default 9600)\n"
           "  --answer-delay MS    the module's answer time (default 10)\n"
           "  --speed K            run the model clock K times faster (default 1)\n"
           "  --capacity AH        cell capacity (default 2.6)\n"
           "  --resistance MOHM    cell internal resistance (default 85)\n"
           "  --relaxation-s S     the cell's voltage relaxes after a current step with this time constant\n"
           "                       (default 0: at once)\n"
           "  --polarization MOHM  the resistance that relaxes, with --relaxation-s (default 30)\n"
           "  --reported-resistance MOHM\n"
           "                       what the module's internal-resistance register shows (default: the true one)\n"
           "  --help               show this text\n"
           "Faults:\n"
           "  --no-reply           carry out requests but never answer\n"
           "  --reply-delay MS     answer this much later\n"
           "  --reply-end MS       pace each reply so its last byte leaves MS after the request\n"
           "  --split N            write each reply in N pieces\n"
           "  --split-gap MS       gap between pieces (default 20)\n"
           "  --corrupt-crc        send replies with a wrong CRC\n"
           "  --noise              write stray bytes before each reply\n"
           "  --stray-after MS     write stray bytes this long after each reply\n"
           "  --exception CODE     answer every request with exception 1, 2 or 3\n"
           "  --wrong-address      answer under another module's address\n"
           "Runs until SIGINT or SIGTERM.\n";
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine result;
    SimOptions& options = result.options;
    Faults& faults = options.faults;

    auto intOption = [](long low, long high, auto store) {
        return std::function<bool(const std::string&)>([=](const std::string& text) {
            long value = 0;
            if (!ParseInt(text, low, high, value)) {
                return false;
            }
            store(value);
            return true;
        });
    };
    auto milliohms = [](double& ohms) {
        return std::function<bool(const std::string&)>([&ohms](const std::string& text) {
            double milliohm = 0.0;
            if (!ParsePositive(text, milliohm, true)) {
                return false;
            }
            ohms = milliohm / 1000.0;
            return true;
        });
    };
    const std::map<std::string, std::function<bool(const std::string&)>> withValue = {
        {"--link",
         [&](const std::string& text) {
             result.linkPath = text;
             return !text.empty();
         }},
        {"--slave", [&](const std::string& text) { return ParseAddresses(text, options.slave, options.moreSlaves); }},
        {"--baud", intOption(50, 4000000, [&](long v) { options.baud = static_cast<int>(v); })},
        {"--answer-delay", intOption(0, 60000, [&](long v) { options.answerDelayMs = static_cast<int>(v); })},
        {"--speed", [&](const std::string& text) { return ParsePositive(text, options.speed, false); }},
        {"--capacity", [&](const std::string& text) { return ParsePositive(text, options.capacityAh, false); }},
        {"--resistance",
         [&](const std::string& text) {
             double milliohm = 0.0;
             if (!ParsePositive(text, milliohm, true)) {
                 return false;
             }
             options.resistanceOhm = milliohm / 1000.0;
             return true;
         }},
        {"--relaxation-s", [&](const std::string& text) { return ParsePositive(text, options.relaxationS, true); }},
        {"--polarization", milliohms(options.polarizationOhm)},
        {"--reported-resistance", milliohms(options.reportedResistanceOhm)},
        {"--reply-delay", intOption(0, 60000, [&](long v) { faults.replyDelayMs = static_cast<int>(v); })},
        {"--reply-end", intOption(0, 60000, [&](long v) { faults.replyEndMs = static_cast<int>(v); })},
        {"--split", intOption(0, 256, [&](long v) { faults.splitPieces = static_cast<int>(v); })},
        {"--split-gap", intOption(0, 60000, [&](long v) { faults.splitGapMs = static_cast<int>(v); })},
        {"--stray-after", intOption(0, 60000, [&](long v) { faults.strayBytesAfterMs = static_cast<int>(v); })},
        {"--exception", intOption(1, 3, [&](long v) { faults.exceptionCode = static_cast<int>(v); })},
    };
    const std::map<std::string, std::function<void()>> flags = {
        {"--help", [&] { result.help = true; }},
        {"--no-reply", [&] { faults.noReply = true; }},
        {"--corrupt-crc", [&] { faults.corruptCrc = true; }},
        {"--noise", [&] { faults.noise = true; }},
        {"--wrong-address", [&] { faults.wrongAddress = true; }},
    };

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::string value;
        bool inlineValue = false;
        const std::size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        if (const auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
            flag->second();
            continue;
        }
        const auto option = withValue.find(name);
        if (option == withValue.end()) {
            result.error = "unknown option '" + arguments[i] + "'";
            return result;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                result.error = "option " + name + " needs a value";
                return result;
            }
            value = arguments[++i];
        }
        if (!option->second(value)) {
            result.error = "bad value '" + value + "' for " + name;
            return result;
        }
    }
    return result;
}

} // namespace loadpanel::sim
