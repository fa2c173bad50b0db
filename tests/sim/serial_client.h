#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The master's end of the line for tests: the terminal opened with plain POSIX calls, in raw mode.
class SerialClient {
public:
    explicit SerialClient(const std::string& path); // throws std::runtime_error when the device will not open
    ~SerialClient();
    SerialClient(const SerialClient&) = delete;
    SerialClient& operator=(const SerialClient&) = delete;

    void Send(const Bytes& bytes);
    // Everything that arrives until the line has been quiet for `quiet`, giving up after `timeout`.
    Bytes ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything that arrives within `window`, cut into the runs that had at least `quiet` between them.
    std::vector<Bytes> ReadPieces(std::chrono::milliseconds quiet, std::chrono::milliseconds window);
    // Bytes that arrive within `window`, without waiting any longer.
    Bytes ReadFor(std::chrono::milliseconds window);

private:
    // Appends what arrives within waitMs (at most one read's worth); false when nothing came or the line ended.
    bool ReadChunk(int waitMs, Bytes& into);

    int fd_ = -1;
};
