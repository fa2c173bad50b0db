/*
 * Creates a new file and appends lines to it, each synced to the disk before Append reports
 * success. The first failure clears ok_ for good, and later lines are refused without touching the
 * file.
 */
#include "line_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace loadpanel::cli {

std::unique_ptr<LineFile> LineFile::Create(const std::string& path, std::string& error) {
    // O_EXCL makes the check and the creation one step, so no other program can slip a file in
    // between.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == EEXIST ? "it exists already; loadctl writes only new files" : std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<LineFile>(new LineFile(path, fd));
}

LineFile::LineFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

LineFile::~LineFile() {
    ::close(fd_);
}

bool LineFile::Append(const std::string& line) {
    if (!ok_) {
        return false;
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    // write may take only part of the text, so done marks where to go on.
    while (done < text.size()) {
        const ssize_t written = ::write(fd_, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            ok_ = false;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    ok_ = ::fdatasync(fd_) == 0;
    return ok_;
}

} // namespace loadpanel::cli
