#pragma once
// How to reach the broker and what to publish: one set per connection, filled from the command line or the
// window's dialog. The password is never part of it: only where to read it.

#include <cstddef>
#include <string>

namespace loadpanel::mqtt {

// The environment variable a password may come from when no password file is named.
constexpr const char* kPasswordVariable = "LOADPANEL_MQTT_PASSWORD";

struct BrokerSettings {
    std::string host;
    int port = 1883;
    bool tls = false; // mqtts://
    std::string caFile;
    std::string certFile; // optional client certificate, with its key
    std::string keyFile;
    std::string username;
    std::string passwordFile;
    std::string bench = "bench";
    std::string prefix = "loadpanel/{bench}/{address}/"; // {address} stands for a whole topic level
    bool discovery = false;                              // Home Assistant discovery payloads
    std::string discoveryPrefix = "homeassistant";
    bool control = false;         // take commands on .../set
    bool insecureControl = false; // take them even with neither TLS nor a password
    std::size_t queueLimit = 100000;
    std::string clientId; // empty: one made from the bench, the host and the process
    int keepaliveSeconds = 30;
    int commandMaxAgeSeconds = 30; // a command whose sent_at is older is refused as stale
};

constexpr int kMaxCommandAgeSeconds = 86400;

// "mqtt://[user@]host[:port]" or "mqtts://[user@]host[:port]", into host, port, tls and username. Gives
// what is wrong, or "" when it is fine. A password in the URL is refused: it would sit on the command line.
std::string ParseBrokerUrl(const std::string& url, BrokerSettings& settings);

// What is wrong with the settings as a whole (bench name, prefix, TLS files), or "".
std::string CheckSettings(const BrokerSettings& settings);

// Reads the password: from the password file if one is named, else from the environment variable; empty
// when neither gives one. A file that others may read is refused. Gives what is wrong, or "".
std::string LoadPassword(const BrokerSettings& settings, std::string& password);

// Whether commands on .../set may be taken on a connection with these settings.
enum class ControlMode {
    Off,     // not asked for
    Refused, // asked for, but the connection has neither TLS nor a password, and insecure control is not allowed
    On,
};
ControlMode ControlModeOf(const BrokerSettings& settings, bool havePassword);

// A bench name fit for a topic level and a Home Assistant object id: 1..64 of A-Z a-z 0-9 _ -.
bool IsBenchName(const std::string& name);

} // namespace loadpanel::mqtt
