/*
 * Opens a serial terminal, writes whole buffers to it and collects what comes back by time alone,
 * knowing nothing of frames. The three public reads are loops over ReadChunk, which waits once and
 * reads once; they differ in when they stop and whether they cut the bytes into runs. Each fixes
 * its deadline on entry, so steady traffic does not push it back.
 */
#include "serial_client.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as a wait without end.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

SerialClient::SerialClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    termios raw{};
    if (tcgetattr(fd_, &raw) != 0) {
        // The destructor does not run when the constructor throws, so the descriptor has to be
        // closed here.
        close(fd_);
        throw std::runtime_error("tcgetattr failed on " + path);
    }
    // Without raw mode the terminal would buffer lines, echo, and act on frame bytes such as 0x03
    // or 0x11 as control characters.
    cfmakeraw(&raw);
    cfsetspeed(&raw, B9600);
    tcsetattr(fd_, TCSANOW, &raw);
}

SerialClient::~SerialClient() {
    close(fd_);
}

void SerialClient::Send(const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::runtime_error("write to the terminal failed");
        }
        sent += static_cast<std::size_t>(written);
    }
}

bool SerialClient::ReadChunk(int waitMs, Bytes& into) {
    pollfd in{fd_, POLLIN, 0};
    if (poll(&in, 1, waitMs) <= 0 || (in.revents & POLLIN) == 0) {
        return false;
    }
    std::uint8_t chunk[512];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    into.insert(into.end(), chunk, chunk + got);
    return true;
}

std::vector<Bytes> SerialClient::ReadPieces(std::chrono::milliseconds quiet, std::chrono::milliseconds window) {
    std::vector<Bytes> pieces;
    Clock::time_point lastArrival;
    const auto deadline = Clock::now() + window;
    for (;;) {
        Bytes got;
        if (!ReadChunk(MillisecondsLeft(deadline), got)) {
            return pieces;
        }
        const auto now = Clock::now();
        // The first bytes open a piece without looking at lastArrival, which holds no arrival yet.
        if (pieces.empty() || now - lastArrival >= quiet) {
            pieces.emplace_back();
        }
        lastArrival = now;
        pieces.back().insert(pieces.back().end(), got.begin(), got.end());
    }
}

Bytes SerialClient::ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    Bytes all;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The first byte may take the whole timeout; after that each wait is at most quiet. With
        // 150 ms and 5 s, a reply that ends at 40 ms is returned at about 190 ms.
        const int wait = all.empty() ? MillisecondsLeft(deadline)
                                     : std::min(MillisecondsLeft(deadline), static_cast<int>(quiet.count()));
        if (!ReadChunk(wait, all)) {
            return all;
        }
    }
}

Bytes SerialClient::ReadFor(std::chrono::milliseconds window) {
    Bytes all;
    const auto deadline = Clock::now() + window;
    while (ReadChunk(MillisecondsLeft(deadline), all)) {
    }
    return all;
}
