#pragma once
// The crash-safe copy of a log: every row appended to a CSV file and, in normal use, synced to disk at once.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

// How the file is laid out: a journal is read by Excel (a byte-order mark, CRLF); the data file by scripts.
struct CsvStyle {
    bool byteOrderMark = true;
    std::string_view lineEnd = "\r\n";
};

class CsvJournal {
public:
    enum class CreateError { None, NameTaken, Refused };

    // Creates `path` exclusively (the name is then reserved for this log, and a link there is never followed)
    // and locks it, so that recovery leaves a journal alone while its log runs. Returns nullptr and sets `error`
    // (and `message`) on failure.
    static std::unique_ptr<CsvJournal> Create(const std::string& path, bool syncToDisk, CreateError& error,
                                              std::string& message, CsvStyle style = {});
    ~CsvJournal();
    CsvJournal(const CsvJournal&) = delete;
    CsvJournal& operator=(const CsvJournal&) = delete;

    // Appends whole records (AppendCsvRecord) in a single write, synced when asked. False when the disk refused
    // them: the file is then cut back to its last whole record, so a later Write can bring them again.
    bool Write(std::string_view records);

    // Writes one record in the file's style. A record the disk refuses waits in memory and goes first with the
    // next one, so a disk that is full for a while leaves no gap; false while any record is waiting.
    bool Append(const std::vector<std::string_view>& fields);
    bool ok() const { return unwritten_.empty(); }
    const std::string& path() const { return path_; }

    // The whole journal, read through the open file, so it works even if its folder has gone.
    std::string ReadAll() const;

    // Deletes the file, unless its name now stands for another file (its folder swapped for another); the
    // journal is closed afterwards. False when the file is still there.
    bool Remove();

private:
    CsvJournal(std::string path, int fd, bool syncToDisk, CsvStyle style);
    void Close();

    std::string path_;
    int fd_;
    bool syncToDisk_;
    CsvStyle style_;
    long long size_ = 0;    // bytes known to be on disk whole
    std::string unwritten_; // records Append could not write yet, in order
};

// Opens an existing journal for recovery under the same lock and reads it into `text`: only a regular file of
// ours, never through a link. Returns the locked file descriptor (keep it until CloseLockedJournal), or -1 when
// it is missing, not such a file, unreadable or held by a running log.
int OpenLockedJournal(const std::string& path, std::string& text);
void CloseLockedJournal(int fd);

} // namespace loadpanel::log
