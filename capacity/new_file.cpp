/*
 * Creates, replaces and reads small files through POSIX calls. The three writers share
 * WriteAndSync, so success from any of them means the bytes were written and fsync succeeded; they
 * differ in how the descriptor is made and what happens to it afterwards. Failures come back as
 * text, mostly from strerror.
 */
#include "new_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::capacity {

namespace {

// 1 << 20 is 1048576 bytes; a file of exactly that size is still read.
constexpr off_t kLargestSmallFile = 1 << 20;

// Writes all of `text` to `fd` and syncs it; "" or the reason. `fd` stays open.
std::string WriteAndSync(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    // write may take fewer bytes than asked, so pointer and count advance by what it took. A call
    // interrupted by a signal is repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return std::strerror(errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // The settings must outlive a power cut: a report after a crash depends on them.
    return ::fsync(fd) == 0 ? std::string() : std::strerror(errno);
}

// O_EXCL makes open fail when the name exists, even as a dangling link, so existing content is not
// touched.
int CreateNew(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

} // namespace

std::string WriteNewFile(const std::string& path, const std::string& text) {
    const int fd = CreateNew(path);
    if (fd < 0) {
        return std::strerror(errno);
    }
    const std::string reason = WriteAndSync(fd, text);
    ::close(fd);
    return reason;
}

std::string WriteNewLockedFile(const std::string& path, const std::string& text, int& lockFd) {
    // Set first so that every failure path leaves -1. The descriptor is handed over only once the
    // text is synced, and from then on the caller must close it.
    lockFd = -1;
    const int fd = CreateNew(path);
    if (fd < 0) {
        return std::strerror(errno);
    }
    // Locked before it has a byte: whoever finds the name finds it held.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Copied before close, which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        return reason;
    }
    const std::string reason = WriteAndSync(fd, text);
    if (!reason.empty()) {
        ::close(fd);
        return reason;
    }
    lockFd = fd;
    return {};
}

std::string ReplaceFile(const std::string& path, const std::string& text) {
    // Hidden beside it: "<folder>/.<name>.part-XXXXXX", as the report's files are made.
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // The same folder keeps both names on one file system, which rename needs: `/data/run.json`
    // gives the template `/data/.run.json.part-XXXXXX`, whose Xs mkostemp fills in place.
    std::string temporary = path.substr(0, name) + "." + path.substr(name) + ".part-XXXXXX";
    // mkostemp creates the file with mode 0600; fchmod then sets the mode that CreateNew asks for.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    ::fchmod(fd, 0644);
    std::string reason = WriteAndSync(fd, text);
    ::close(fd);
    if (reason.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        reason = std::strerror(errno);
    }
    if (!reason.empty()) {
        ::unlink(temporary.c_str());
    }
    return reason;
}

bool ReadSmallFile(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Asked of the open descriptor, so the answer concerns the very file read below, even if the
    // name is changed meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestSmallFile) {
        error = "not a small regular file";
        ::close(fd);
        return false;
    }
    text.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

} // namespace loadpanel::capacity
