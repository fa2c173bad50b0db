// Reply time of the simulated module: from the moment a request has been written to the terminal until the
// last byte of the reply has arrived, against the budget of answer delay plus the reply's line time.
//   loadsim_latency [--baud B] [--answer-delay MS] [--count N]
#include "requests.h"
#include "sim_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using loadpanel::protocol::Frame;
using loadpanel::protocol::OutputSwitchRequest;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Reads until `length` bytes came; false after a second without them.
bool ReadReply(int fd, std::size_t length) {
    // Counts bytes only: the contents go unread, and a chunk that runs past `length` is used up
    // here too. Each call must therefore start with no earlier reply still on the line.
    std::size_t got = 0;
    std::uint8_t chunk[256];
    while (got < length) {
        pollfd in{fd, POLLIN, 0};
        // The second is counted anew for each chunk, so it limits the silence between bytes, not
        // the length of the whole reply.
        if (poll(&in, 1, 1000) <= 0) {
            return false;
        }
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends one request at a time and waits for its whole reply before the next, so replies can't
// overlap. `count` must be at least 1, or there would be no sample to print; main refuses less.
void Measure(int fd, const char* name, const Frame& request, std::size_t replyLength, const SimOptions& options,
             int count) {
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            std::fprintf(stderr, "write failed\n");
            std::exit(1);
        }
        // The clock starts once write has returned, so the time spent handing over the request is
        // not in the sample.
        const auto sent = Clock::now();
        if (!ReadReply(fd, replyLength)) {
            std::fprintf(stderr, "no reply to %s\n", name);
            std::exit(1);
        }
        samples.push_back(Milliseconds(Clock::now() - sent));
    }
    std::sort(samples.begin(), samples.end());
    // Ten bits on the line for each byte: start, eight data bits, stop. At 9600 baud, 41 bytes
    // take 41 * 10 * 1000 / 9600 = 42.71 ms.
    const double lineMs = static_cast<double>(replyLength) * 10.0 * 1000.0 / options.baud;
    const double budget = options.answerDelayMs + lineMs;
    const auto at = [&](double share) {
        // The index is cut down to a whole number: of 200 sorted samples the median is number 99
        // (99.5) and p99 number 197 (197.01), counted from 0.
        return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1))];
    };
    std::printf("%-12s %3zu bytes  budget %6.2f ms (answer %d + line %.2f)  min %6.2f  median %6.2f  p99 %6.2f  "
                "max %6.2f ms\n",
                name, replyLength, budget, options.answerDelayMs, lineMs, samples.front(), at(0.5), at(0.99),
                samples.back());
}

} // namespace

int main(int argc, char** argv) {
    SimOptions options;
    int count = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        // A baud rate of 0 would divide by zero in the budget, while an answer delay of 0 is a
        // valid setting.
        if (name == "--baud" && value > 0) {
            options.baud = value;
        } else if (name == "--answer-delay" && value >= 0) {
            options.answerDelayMs = value;
        } else if (name == "--count" && value > 0) {
            count = value;
        } else {
            std::fprintf(stderr, "usage: loadsim_latency [--baud B] [--answer-delay MS] [--count N]\n");
            return 2;
        }
    }
    SimServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int fd = open(server.DevicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    // Raw mode, set before the first request: otherwise the terminal would hold input back until a
    // line end, echo it and translate some bytes, and the byte counts would not hold.
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    std::printf("loadsim reply time, %d baud, answer delay %d ms, %d requests each\n", options.baud,
                options.answerDelayMs, count);
    // 41 bytes are 3 of header, 36 of register data and 2 of CRC. A length set too high ends in a
    // timeout; one set too low leaves bytes that the next sample would count as its own.
    Measure(fd, "read block", ReadBlockRequest(options.slave), 41, options, count);
    Measure(fd, "write echo", OutputSwitchRequest(options.slave, 0), 8, options, count);
    close(fd);
    return 0;
}
