/*
 * Guards a settings file with an flock held through an open descriptor. RunLock owns that
 * descriptor: moving hands it over, and Release or the destructor closes it, which frees the lock.
 * HeldElsewhere tests the lock by taking it for a moment.
 */
#include "run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace loadpanel::runcontrol {

namespace {

// -1 with errno EWOULDBLOCK when another holder has it.
int TryLock(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, which HeldElsewhere reads.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

RunLock::~RunLock() {
    Release();
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RunLock RunLock::Take(const std::string& settingsPath) {
    return RunLock(TryLock(settingsPath));
}

bool RunLock::HeldElsewhere(const std::string& settingsPath) {
    const int fd = TryLock(settingsPath);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // A failure to open, such as a missing file, does not count as held.
    return errno == EWOULDBLOCK;
}

void RunLock::Release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace loadpanel::runcontrol
