/*
 * Creates a pseudo-terminal pair, puts the terminal side in raw mode and the master in
 * non-blocking mode, and can publish the terminal under a symbolic link. Open begins with Close,
 * so a second Open replaces the first pair. When a step fails, the error text is built before
 * Close runs, because Close can change errno and clears devicePath_.
 */
#include "pty_endpoint.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace loadpanel::sim {

namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(errno);
    }
    return false;
}

// lstat looks at the link itself, so a link whose target is gone is still found and replaced; with
// stat it would seem absent and symlink would then fail.
bool PlaceLink(const std::string& target, const std::string& linkPath, std::string* error) {
    struct stat existing {};
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            // lstat succeeded and so set no error of its own, but Fail takes its text from errno.
            errno = EEXIST;
            return Fail(error, "will not replace " + linkPath);
        }
        if (unlink(linkPath.c_str()) != 0) {
            return Fail(error, "cannot remove old link " + linkPath);
        }
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        return Fail(error, "cannot create link " + linkPath);
    }
    return true;
}

} // namespace

PtyEndpoint::~PtyEndpoint() {
    Close();
}

bool PtyEndpoint::Open(std::string* error, const std::string& linkPath) {
    Close();
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) {
        return Fail(error, "posix_openpt");
    }
    char name[PATH_MAX] = {};
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0 || ptsname_r(masterFd_, name, sizeof name) != 0) {
        const bool result = Fail(error, "cannot prepare the pseudo-terminal");
        Close();
        return result;
    }
    devicePath_ = name;
    terminalFd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalFd_ < 0) {
        const bool result = Fail(error, "cannot open " + devicePath_);
        Close();
        return result;
    }
    termios raw{};
    if (tcgetattr(terminalFd_, &raw) != 0) {
        const bool result = Fail(error, "tcgetattr");
        Close();
        return result;
    }
    // Without raw mode the terminal would treat frame bytes as text, for example turn 0x0D into
    // 0x0A on input or echo a reply back to the master.
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(terminalFd_, TCSANOW, &raw) != 0) {
        const bool result = Fail(error, "tcsetattr");
        Close();
        return result;
    }
    const int flags = fcntl(masterFd_, F_GETFL);
    if (flags < 0 || fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        const bool result = Fail(error, "fcntl");
        Close();
        return result;
    }
    if (!linkPath.empty()) {
        if (!PlaceLink(devicePath_, linkPath, error)) {
            Close();
            return false;
        }
        linkPath_ = linkPath;
    }
    return true;
}

void PtyEndpoint::Close() {
    if (!linkPath_.empty()) {
        char target[PATH_MAX] = {};
        // readlink adds no terminating zero, hence the explicit length. A link that by now leads
        // to another target is left in place.
        const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (length > 0 && devicePath_ == std::string(target, static_cast<std::size_t>(length))) {
            unlink(linkPath_.c_str());
        }
        linkPath_.clear();
    }
    if (terminalFd_ >= 0) {
        close(terminalFd_);
        terminalFd_ = -1;
    }
    if (masterFd_ >= 0) {
        close(masterFd_);
        masterFd_ = -1;
    }
    // Cleared last, as the link check above compares against it.
    devicePath_.clear();
}

} // namespace loadpanel::sim
