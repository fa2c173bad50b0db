#pragma once
// loadctl serve's command line, checked.

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::web {

struct ServeCommandLine {
    bool help = false;
    std::string error; // refused: what was wrong, naming the bad value
    std::string port;
    std::vector<std::uint8_t> addresses{1};
    int baud = 9600;
    int timeoutMs = 500;
    int retries = 1;
    int intervalMs = 500;
    std::optional<QHostAddress> address; // --http's address, 127.0.0.1 when not named
    int httpPort = -1;
    std::string folder = ".";
    bool requireToken = false;
    bool newToken = false;
    std::string cert;
    std::string key;
    int maxClients = 64;
    int streamBufferKib = 1024;
};

// The arguments after `serve`.
ServeCommandLine ParseServeCommandLine(const std::vector<std::string>& arguments);

// "[ADDR:]PORT": 8080, 127.0.0.1:8080, [::1]:8080; false when it is not one.
bool ParseListen(const std::string& text, QHostAddress& address, int& port);

std::string ServeUsage();

} // namespace loadpanel::web
