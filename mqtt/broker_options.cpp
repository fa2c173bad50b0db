/*
 * Turns the broker's command-line options into BrokerSettings and produces their help text.
 * TakeBrokerOption handles one option at a time and CheckBrokerOptions judges the combination, so
 * it belongs after the last of them. Both return an empty text for success and otherwise the
 * message to show. The option table feeds the help, while the parser matches names of its own, so
 * a new option has to be added in both places.
 */
#include "broker_options.h"

#include <cstdlib>

namespace loadpanel::mqtt {

const std::vector<BrokerOption>& BrokerOptions() {
    // A null value name marks a switch that takes no value. The table is built on the first call
    // and lives until the program ends, so the returned reference stays valid.
    static const std::vector<BrokerOption> options = {
        {"--mqtt", "URL", "publish to the broker: mqtt://[user@]host[:port], or mqtts://"},
        {"--mqtt-bench", "NAME", "the bench's name in the topics (default bench)"},
        {"--mqtt-prefix", "PREFIX", "a module's topic prefix (default loadpanel/{bench}/{address}/)"},
        {"--mqtt-user", "NAME", "user name at the broker"},
        {"--mqtt-password-file", "FILE", "the password, on the file's first line (else $LOADPANEL_MQTT_PASSWORD)"},
        {"--mqtt-ca", "FILE", "CA certificate of an mqtts:// broker"},
        {"--mqtt-cert", "FILE", "client certificate, with --mqtt-key"},
        {"--mqtt-key", "FILE", "the client certificate's key"},
        {"--mqtt-discovery", nullptr, "publish Home Assistant discovery payloads"},
        {"--mqtt-discovery-prefix", "PREFIX", "their prefix (default homeassistant)"},
        {"--mqtt-control", nullptr, "take commands on .../set: on, off, clear, set"},
        {"--mqtt-insecure-control", nullptr, "take them even with neither TLS nor a password"},
        {"--mqtt-queue", "N", "readings kept while the broker is away (default 100000)"},
        {"--mqtt-command-max-age", "SECONDS", "refuse a command whose sent_at is older (default 30)"},
        {"--mqtt-client-id", "ID", "client id at the broker (default: bench, host, process, a random part)"},
    };
    return options;
}

std::string TakeBrokerOption(const std::string& name, const std::string& value, BrokerSettings& s, bool& requested) {
    if (name == "--mqtt") {
        // Set before the URL is parsed, so even a bad URL counts as a request.
        requested = true;
        return ParseBrokerUrl(value, s);
    }
    if (name == "--mqtt-queue") {
        // Checking length and digits first rules out signs, spaces and overflow before the
        // conversion. "250" passes, "-5" fails on its sign, and "000" is refused because it
        // converts to 0.
        if (value.empty() || value.size() > 8 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::strtoul(value.c_str(), nullptr, 10) == 0) {
            return "bad value '" + value + "' for --mqtt-queue: a whole number 1 .. 99999999";
        }
        s.queueLimit = std::strtoul(value.c_str(), nullptr, 10);
        return "";
    }
    if (name == "--mqtt-command-max-age") {
        // Five digits still allow 99999, so the converted value is compared with the upper limit
        // as well.
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::strtol(value.c_str(), nullptr, 10) < 1 ||
            std::strtol(value.c_str(), nullptr, 10) > kMaxCommandAgeSeconds) {
            return "bad value '" + value + "' for --mqtt-command-max-age: whole seconds 1 .. 86400";
        }
        s.commandMaxAgeSeconds = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        return "";
    }
    // Pairs an option with the settings member it fills, so one loop can store every plain text
    // option.
    struct Text {
        const char* name;
        std::string BrokerSettings::*field;
    };
    static const Text texts[] = {
        {"--mqtt-bench", &BrokerSettings::bench},        {"--mqtt-prefix", &BrokerSettings::prefix},
        {"--mqtt-user", &BrokerSettings::username},      {"--mqtt-password-file", &BrokerSettings::passwordFile},
        {"--mqtt-ca", &BrokerSettings::caFile},          {"--mqtt-cert", &BrokerSettings::certFile},
        {"--mqtt-key", &BrokerSettings::keyFile},        {"--mqtt-discovery-prefix", &BrokerSettings::discoveryPrefix},
        {"--mqtt-client-id", &BrokerSettings::clientId},
    };
    for (const Text& text : texts) {
        if (name == text.name) {
            // An empty value is refused rather than stored, so it cannot blank out a default: an
            // empty --mqtt-user gives "bad value '' for --mqtt-user".
            if (value.empty()) {
                return "bad value '' for " + name;
            }
            s.*(text.field) = value;
            return "";
        }
    }
    // Switches ignore value and can only turn a setting on.
    if (name == "--mqtt-discovery") {
        s.discovery = true;
    } else if (name == "--mqtt-control") {
        s.control = true;
    } else if (name == "--mqtt-insecure-control") {
        s.insecureControl = true;
    } else {
        return "unknown option '" + name + "'";
    }
    return "";
}

std::string CheckBrokerOptions(const BrokerSettings& settings, bool requested, bool anyGiven) {
    if (!requested) {
        // Other broker options without --mqtt are an error, not silently ignored; with none given
        // there is nothing to check.
        return anyGiven ? "the --mqtt-... options need --mqtt URL" : "";
    }
    if (settings.insecureControl && !settings.control) {
        return "--mqtt-insecure-control needs --mqtt-control";
    }
    return CheckSettings(settings);
}

std::string BrokerOptionsHelp() {
    std::string text;
    for (const BrokerOption& option : BrokerOptions()) {
        std::string left = std::string("  ") + option.name + (option.value ? std::string(" ") + option.value : "");
        // Pads the left column to 30 characters, or to two spaces past a longer entry. "  --mqtt
        // URL" has 12 and is filled to 30; "  --mqtt-command-max-age SECONDS" has 32 and becomes
        // 34, so its help starts further right but is never run together with the name.
        left.resize(std::max<std::size_t>(left.size() + 2, 30), ' ');
        text += left + option.help + "\n";
    }
    return text;
}

} // namespace loadpanel::mqtt
