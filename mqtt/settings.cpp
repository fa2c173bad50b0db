/*
 * Turns a broker URL, a set of settings and a password source into something a connection can be
 * started with, or into a sentence saying what is wrong. The functions keep no state between
 * calls, and those that can fail give the first problem found, with an empty string for success.
 * ParseBrokerUrl fills in the address part, CheckSettings judges the whole set, LoadPassword
 * fetches the password apart from it, and ControlModeOf needs to know whether that gave one.
 */
#include "settings.h"

#include "regular_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::mqtt {

namespace {

constexpr std::size_t kPasswordFileLimit = 4096;

bool ParsePort(const std::string& text, int& port) {
    // At most five digits keeps stoi from throwing: 99999 still fits an int and is then refused by
    // the range check. port is overwritten even in that case, so it is of use only when the result
    // is true.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

std::string Readable(const std::string& path, const char* what) {
    if (::access(path.c_str(), R_OK) != 0) {
        return std::string(what) + " " + path + " cannot be read: " + std::strerror(errno);
    }
    return "";
}

} // namespace

std::string ParseBrokerUrl(const std::string& url, BrokerSettings& settings) {
    std::string rest;
    bool tls = false;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        tls = true;
    } else {
        return "broker URL " + url + " does not start with mqtt:// or mqtts://";
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string user;
    // The last @ ends the user part, so a user name may itself hold one. A colon in that part
    // would start a password.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        user = rest.substr(0, at);
        rest = rest.substr(at + 1);
        if (user.find(':') != std::string::npos) {
            return "broker URL carries a password; give it in a password file or in " + std::string(kPasswordVariable);
        }
        if (user.empty()) {
            return "broker URL has an empty user name";
        }
    }
    std::string host = rest;
    int port = tls ? 8883 : 1883;
    const std::size_t colon = rest.rfind(':');
    // The colons of an address in brackets are its own, so it is not split; the host check below
    // then refuses it for the brackets.
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        host = rest.substr(0, colon);
        if (!ParsePort(rest.substr(colon + 1), port)) {
            return "broker URL has a bad port: " + rest.substr(colon + 1);
        }
    }
    if (host.empty() || host.find_first_of("/?#[] ") != std::string::npos) {
        return "broker URL has no usable host: " + url;
    }
    settings.host = host;
    settings.port = port;
    settings.tls = tls;
    // A URL without a user leaves a name set earlier in place.
    if (!user.empty()) {
        settings.username = user;
    }
    return "";
}

bool IsBenchName(const std::string& name) {
    return !name.empty() && name.size() <= 64 &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
               std::string::npos;
}

std::string CheckSettings(const BrokerSettings& settings) {
    if (settings.host.empty()) {
        return "no broker given";
    }
    if (!IsBenchName(settings.bench)) {
        return "bench name " + settings.bench + " is not 1 to 64 letters, digits, _ or -";
    }
    const std::string& prefix = settings.prefix;
    const std::size_t address = prefix.find("{address}");
    if (address == std::string::npos || prefix.find("{address}", address + 1) != std::string::npos) {
        return "topic prefix " + prefix + " must hold {address} once";
    }
    // 9 is the length of "{address}". In "loadpanel/{bench}/{address}/" it is found at 18, so end
    // is 27, the closing slash. The tests for address 0 and for end past the text come before the
    // indexing they guard.
    const std::size_t end = address + 9;
    if ((address != 0 && prefix[address - 1] != '/') || end >= prefix.size() || prefix[end] != '/' ||
        prefix.back() != '/') {
        return "topic prefix " + prefix + " must have {address} as a whole level and end with /";
    }
    // + and # are MQTT's wildcards, which a topic published to may not contain, nor may it hold a
    // null character.
    if (prefix.find_first_of("+#") != std::string::npos || prefix.find('\0') != std::string::npos) {
        return "topic prefix " + prefix + " may not hold + or #";
    }
    if (settings.discovery &&
        (settings.discoveryPrefix.empty() || settings.discoveryPrefix.find_first_of("+#") != std::string::npos)) {
        return "discovery prefix " + settings.discoveryPrefix + " is not a usable topic";
    }
    if (settings.certFile.empty() != settings.keyFile.empty()) {
        return "a client certificate needs its key, and a key its certificate";
    }
    // The key file needs no test of its own: the check above has made sure it is given only along
    // with a certificate.
    if (!settings.tls && (!settings.caFile.empty() || !settings.certFile.empty())) {
        return "TLS files are given for a mqtt:// broker; use mqtts://";
    }
    if (settings.tls && settings.caFile.empty()) {
        return "mqtts:// needs a CA file";
    }
    for (const auto& [path, what] : {std::pair{settings.caFile, "CA file"}, std::pair{settings.certFile, "certificate"},
                                     std::pair{settings.keyFile, "key"}}) {
        if (!path.empty()) {
            if (std::string problem = Readable(path, what); !problem.empty()) {
                return problem;
            }
        }
    }
    if (settings.queueLimit == 0) {
        return "the queue limit must be at least 1";
    }
    if (settings.keepaliveSeconds < 5 || settings.keepaliveSeconds > 65535) {
        return "keepalive must be 5 .. 65535 s";
    }
    // The message spells out the limit, so it has to change together with kMaxCommandAgeSeconds.
    if (settings.commandMaxAgeSeconds < 1 || settings.commandMaxAgeSeconds > kMaxCommandAgeSeconds) {
        return "the most age of a command must be 1 .. 86400 s";
    }
    return "";
}

std::string LoadPassword(const BrokerSettings& settings, std::string& password) {
    // Cleared first, so a failure never leaves an old password behind. An unset or empty variable
    // is no error and means no password, whereas a named file without one is refused.
    password.clear();
    if (settings.passwordFile.empty()) {
        if (const char* value = std::getenv(kPasswordVariable); value != nullptr) {
            password = value;
        }
        return "";
    }
    const std::string& path = settings.passwordFile;
    std::string text;
    mode_t mode = 0;
    // Opened as com.txt is, so that a FIFO or a device under that name cannot block the start.
    if (std::string why = log::ReadRegularFile(path, kPasswordFileLimit, text, log::Links::Refuse, &mode);
        !why.empty()) {
        return "password file " + path + " cannot be read: " + why;
    }
    // Only the bits for others count: 0644 leaves 4 and is refused, 0640 leaves 0 and passes.
    if ((mode & (S_IROTH | S_IWOTH)) != 0) {
        text.assign(text.size(), '\0');
        return "password file " + path + " may be read or written by others; chmod o-rw it";
    }
    // Cut at the first CR or LF, so a file with Windows line ends works too; blanks stay part of
    // the password. The zeros then go over the file's text in place, as the length is unchanged.
    password = text.substr(0, text.find_first_of("\r\n"));
    text.assign(text.size(), '\0');
    if (password.empty()) {
        return "password file " + path + " holds no password on its first line";
    }
    return "";
}

ControlMode ControlModeOf(const BrokerSettings& settings, bool havePassword) {
    // Asked first, so insecureControl by itself turns nothing on.
    if (!settings.control) {
        return ControlMode::Off;
    }
    if (settings.tls || havePassword || settings.insecureControl) {
        return ControlMode::On;
    }
    return ControlMode::Refused;
}

} // namespace loadpanel::mqtt
