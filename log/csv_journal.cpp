#include "csv_journal.h"

#include "csv_record.h"
#include "fs_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::log {

namespace {

// Excel opens a UTF-8 CSV correctly only with the byte-order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadWhole(int fd, std::string& text) {
    text.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
}

} // namespace

std::unique_ptr<CsvJournal> CsvJournal::Create(const std::string& path, bool syncToDisk, CreateError& error,
                                               std::string& message, CsvStyle style) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == EEXIST ? CreateError::NameTaken : CreateError::Refused;
        message = std::strerror(errno);
        return nullptr;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::unique_ptr<CsvJournal> journal(new CsvJournal(path, fd, syncToDisk, style));
    // The file's entry must survive a power cut as well as its contents.
    if ((style.byteOrderMark && !WriteAll(fd, kByteOrderMark)) || (syncToDisk && !SyncParentFolder(path))) {
        journal->ok_ = false;
    }
    error = CreateError::None;
    return journal;
}

CsvJournal::CsvJournal(std::string path, int fd, bool syncToDisk, CsvStyle style)
    : path_(std::move(path)), fd_(fd), syncToDisk_(syncToDisk), style_(style) {}

CsvJournal::~CsvJournal() {
    Close();
}

void CsvJournal::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool CsvJournal::Append(const std::vector<std::string_view>& fields) {
    if (fd_ < 0 || !ok_) {
        return false;
    }
    line_.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line_.push_back(',');
        }
        AppendCsvField(line_, fields[i]);
    }
    line_.append(style_.lineEnd);
    if (!WriteAll(fd_, line_) || (syncToDisk_ && ::fdatasync(fd_) != 0)) {
        ok_ = false;
    }
    return ok_;
}

std::string CsvJournal::ReadAll() const {
    std::string text;
    if (fd_ >= 0) {
        ReadWhole(fd_, text);
    }
    return text;
}

void CsvJournal::Remove() {
    ::unlink(path_.c_str());
    if (syncToDisk_) {
        SyncParentFolder(path_);
    }
    Close();
}

int OpenLockedJournal(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !ReadWhole(fd, text)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CloseLockedJournal(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace loadpanel::log
