/*
 * Swaps standard error for a pipe while the object lives, then puts it back and sorts what
 * arrived. Library lines are stripped of their tags and gathered for Take; the others are written
 * on to the real standard error. Restore does this once, whether Take or the destructor calls it
 * first.
 */
#include "library_messages.h"

#include <cstdio>

#if defined(__unix__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace loadpanel::log {

namespace {

// "[ERROR] workbook_close(): Error creating 'x'. System error = No such file" -> "Error creating 'x'. …"
std::string WithoutTag(const std::string& line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == '[') {
        const std::size_t close = line.find(']', start);
        if (close == std::string::npos) {
            break;
        }
        start = close + 1;
    }
    if (start < line.size() && line[start] == ':') {
        ++start;
    }
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    // Drops a leading function name, but only if no space comes before its "(): ". In "[ERROR]
    // workbook_close(): Error" start is 8, the call mark is at 22 and the text begins at 26.
    if (const std::size_t call = line.find("(): ", start); call != std::string::npos && line.find(' ', start) > call) {
        start = call + 4;
    }
    return line.substr(start);
}

bool IsLibraryLine(const std::string& line) {
    return line.rfind("[ERROR]", 0) == 0 || line.rfind("[WARNING]", 0) == 0;
}

} // namespace

#if defined(__unix__)

LibraryMessages::LibraryMessages() {
    if (::fcntl(STDERR_FILENO, F_GETFD) == -1) {
        return; // no standard error: nothing reaches a terminal, and the pipe must not take its number
    }
    // Text buffered earlier must go to the real standard error, not into the pipe.
    std::fflush(stderr);
    int fds[2];
    // Nothing reads the pipe until Restore, so a full one must refuse writes instead of blocking
    // the program for good.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        if (saved_ >= 0) {
            ::close(saved_);
        }
        saved_ = -1;
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::close(fds[1]);
    read_ = fds[0];
}

void LibraryMessages::Restore() {
    // Nothing was caught, or it has been restored already.
    if (read_ < 0) {
        return;
    }
    // Flushed while the pipe is still in place, so that buffered library lines are caught too.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
    std::string all;
    char chunk[4096];
    // Ends when the pipe is empty; being non-blocking, it does not wait even if a child process
    // still holds the write end.
    for (ssize_t got; (got = ::read(read_, chunk, sizeof chunk)) > 0;) {
        all.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(read_);
    read_ = -1;
    std::string others;
    for (std::size_t begin = 0; begin < all.size();) {
        std::size_t end = all.find('\n', begin);
        end = end == std::string::npos ? all.size() : end + 1;
        const std::string line = all.substr(begin, end - begin);
        begin = end;
        if (IsLibraryLine(line)) {
            std::string text = WithoutTag(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            caught_ += (caught_.empty() ? "" : "; ") + text;
        } else {
            others += line;
        }
    }
    if (!others.empty()) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, others.data(), others.size());
    }
}

#else

LibraryMessages::LibraryMessages() = default;
void LibraryMessages::Restore() {}

#endif

LibraryMessages::~LibraryMessages() {
    Restore();
}

std::string LibraryMessages::Take() {
    Restore();
    return caught_;
}

} // namespace loadpanel::log
