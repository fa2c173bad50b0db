/*
 * Holds one CSV file open and appends records to it through a single descriptor. Append encodes a
 * row into a memory buffer, Write sends the bytes and counts them once they are accepted, and what
 * a refused write left behind is cut off the file. The free functions at the end open and lock an
 * existing file for recovery.
 */
#include "csv_journal.h"

#include "csv_record.h"
#include "fs_sync.h"
#include "own_files.h"

#include <cerrno>
#include <cstring>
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
        // A write may take only part of the data: of 100 bytes with 60 accepted, the next turn
        // sends the last 40.
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadWhole(int fd, std::string& text) {
    text.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // pread leaves the descriptor's own position alone, so reading the journal does not move
        // where the next record goes.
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
    bool taken = false;
    const int fd = CreateOwnFile(path, taken, message);
    if (fd < 0) {
        error = taken ? CreateError::NameTaken : CreateError::Refused;
        return nullptr;
    }
    TryLock(fd);
    std::unique_ptr<CsvJournal> journal(new CsvJournal(path, fd, syncToDisk, style));
    // The file's entry must survive a power cut as well as its contents; a mark that does not get written is
    // no loss, since recovery reads the rows either way.
    if (style.byteOrderMark) {
        journal->Write(kByteOrderMark);
    }
    if (syncToDisk) {
        SyncParentFolder(path);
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

bool CsvJournal::Write(std::string_view records) {
    if (fd_ < 0) {
        return false;
    }
    if (WriteAll(fd_, records) && (!syncToDisk_ || ::fdatasync(fd_) == 0)) {
        // Grows only after the write, and the sync where asked for, succeeded. With 120 bytes
        // counted and 30 of an 80-byte record written, the cut goes back to 120.
        size_ += static_cast<long long>(records.size());
        return true;
    }
    // A half record would merge with the next one; the caller keeps these records and writes them again.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(size_));
    return false;
}

bool CsvJournal::Append(const std::vector<std::string_view>& fields) {
    // Adds to whatever is still waiting, so after two refused rows the third call sends all three
    // in order, and success clears them together.
    AppendCsvRecord(unwritten_, fields, style_.lineEnd);
    if (!Write(unwritten_)) {
        return false;
    }
    unwritten_.clear();
    return true;
}

std::string CsvJournal::ReadAll() const {
    std::string text;
    if (fd_ >= 0) {
        ReadWhole(fd_, text);
    }
    return text;
}

bool CsvJournal::Remove() {
    // The identity check needs the open descriptor, so Close comes after it.
    const bool removed = fd_ >= 0 && RemoveIfSameFile(fd_, path_);
    if (removed && syncToDisk_) {
        SyncParentFolder(path_);
    }
    Close();
    return removed;
}

int OpenLockedJournal(const std::string& path, std::string& text) {
    const int fd = OpenOwnFile(path);
    if (fd < 0) {
        return -1;
    }
    // Locked before reading, so a file held by a running log is turned away unread.
    if (!TryLock(fd) || !ReadWhole(fd, text)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CloseLockedJournal(int fd) {
    CloseFile(fd);
}

} // namespace loadpanel::log
