#pragma once
// The lock on a test's settings file: held by the process that runs the test, and by whoever writes its results
// after a crash, so that no other process (a second window, loadctl recover) takes the test over meanwhile.

#include <string>

namespace loadpanel::runcontrol {

class RunLock {
public:
    RunLock() = default;
    // Adopts a descriptor that already holds the lock (capacity::WriteNewLockedFile).
    explicit RunLock(int fd) : fd_(fd) {}
    ~RunLock();
    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&& other) noexcept;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    // Takes the lock without waiting: not held when another process (or another test of this one) has it, or
    // the file cannot be opened as a regular file.
    static RunLock Take(const std::string& settingsPath);
    // True when the test is held elsewhere right now.
    static bool HeldElsewhere(const std::string& settingsPath);

    bool held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

} // namespace loadpanel::runcontrol
