/*
 * Reads or writes a small file through a descriptor that OpenRegular has first confirmed to be a
 * regular file. Both public functions return an empty text for success and a reason otherwise.
 */
#include "regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::log {

namespace {

// O_NONBLOCK so that opening a FIFO returns at once; it is dropped again once the file is known to be regular.
int OpenRegular(const std::string& path, int flags, std::string& why, mode_t* mode = nullptr) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        why = errno == ELOOP && (flags & O_NOFOLLOW) != 0 ? "it is a symbolic link" : std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode != nullptr) {
        *mode = info.st_mode;
    }
    return fd;
}

} // namespace

std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, Links links, mode_t* mode) {
    bytes.clear();
    std::string why;
    const int fd = OpenRegular(path, O_RDONLY | (links == Links::Refuse ? O_NOFOLLOW : 0), why, mode);
    if (fd < 0) {
        return why;
    }
    bytes.resize(limit);
    std::size_t got = 0;
    // read() may return less than asked, so the loop goes on until the limit or the end of the
    // file. A longer file is cut at the limit without an error.
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // After a read error the bytes already received are dropped, so the caller never gets half a
    // result with a reason.
    bytes.resize(why.empty() ? got : 0);
    ::close(fd);
    return why;
}

std::string WriteRegularFile(const std::string& path, std::string_view bytes) {
    std::string why;
    // O_TRUNC is left out on purpose: the contents may go only after OpenRegular has checked what
    // was opened.
    const int fd = OpenRegular(path, O_WRONLY | O_CREAT, why);
    if (fd < 0) {
        return why;
    }
    bool ok = ::ftruncate(fd, 0) == 0;
    while (ok && !bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            // A write may take only part of the bytes; the next pass sends the rest.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    if (!ok) {
        why = std::strerror(errno);
    }
    // close() can report a write error that came late. An earlier reason is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    return ok ? std::string() : why;
}

} // namespace loadpanel::log
