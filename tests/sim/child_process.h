#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The full path of a program on PATH, or an empty string.
std::string FindOnPath(const std::string& name);

// Another program run by the tests, started without a shell from an argument list, with its standard
// output and error read through one pipe.
class ChildProcess {
public:
    // With `ownProcessGroup` it leads a process group of its own, as a shell's foreground job does, so that a
    // terminal's Ctrl-C can be sent to it and its children (SignalGroup). Throws std::runtime_error.
    explicit ChildProcess(const std::vector<std::string>& arguments, bool ownProcessGroup = false);
    ~ChildProcess(); // kills the program if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output without its line end; empty when none came within the timeout.
    std::string ReadLine(std::chrono::milliseconds timeout);
    // All further output until the program closes it or the timeout passes.
    std::string ReadAll(std::chrono::milliseconds timeout);
    void Signal(int signalNumber);
    void SignalGroup(int signalNumber);
    pid_t Pid() const { return pid_; }
    // The exit status, or -1 if the program did not end within the timeout (or ended by a signal).
    int Wait(std::chrono::milliseconds timeout);

private:
    bool Fill(std::chrono::steady_clock::time_point deadline); // false at the end of output or the deadline

    pid_t pid_ = -1;
    int outputFd_ = -1;
    std::string buffer_;
    bool reaped_ = false;
    int status_ = -1;
};

struct ProgramResult {
    int exitStatus = -1;
    std::string output;
};

ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
