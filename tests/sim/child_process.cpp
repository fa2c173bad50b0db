/*
 * Starts a program with its output on a pipe, reads that output against a deadline and collects
 * the exit status. Reads go through Fill, which appends each chunk to a buffer that ReadLine takes
 * lines from and ReadAll empties, so the two can be mixed. Wait reaps the child once and remembers
 * the status; the destructor relies on that to tell whether there is still a process to kill.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry in PATH stands for the current directory.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, bool ownProcessGroup) {
    if (arguments.empty()) {
        throw std::invalid_argument("no program to run");
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the copies dup2 makes are not, so the child keeps the
    // pipe just as its standard output and error.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 asks for a new group numbered by the child's own pid, which is what SignalGroup
        // addresses with -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept its write end open, read would never report the end of the output.
    close(pipeFds[1]);
    if (failed != 0) {
        // The destructor does not run when a constructor throws, so the read end has to be closed
        // here.
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(failed));
    }
    outputFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(outputFd_);
}

bool ChildProcess::Fill(Clock::time_point deadline) {
    pollfd in{outputFd_, POLLIN, 0};
    // With no time left the timeout is 0, and poll still picks up output that is already waiting.
    if (poll(&in, 1, MillisecondsLeft(deadline)) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t got = read(outputFd_, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            // Whatever follows the line stays buffered: "a\nb" gives "a" now and leaves "b" for
            // the next read.
            buffer_.erase(0, end + 1);
            return line;
        }
        if (!Fill(deadline)) {
            return {};
        }
    }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Fill(deadline)) {
    }
    std::string all;
    all.swap(buffer_);
    return all;
}

void ChildProcess::Signal(int signalNumber) {
    kill(pid_, signalNumber);
}

void ChildProcess::SignalGroup(int signalNumber) {
    kill(-pid_, signalNumber);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!reaped_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the pid may be given to another process, so the destructor must not
            // signal it.
            reaped_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

ProgramResult RunProgram(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    ChildProcess child(arguments);
    ProgramResult result;
    // The output is drained before waiting, because a child blocked on a full pipe would never
    // exit.
    result.output = child.ReadAll(timeout);
    result.exitStatus = child.Wait(std::chrono::seconds(5));
    return result;
}
