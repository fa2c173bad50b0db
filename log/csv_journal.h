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

    // Creates `path` exclusively, never through a link (the name is then reserved for this log) and locks it, so
    // that recovery leaves a journal alone while its log runs. Returns nullptr and sets `error` (and `message`)
    // on failure.
    static std::unique_ptr<CsvJournal> Create(const std::string& path, bool syncToDisk, CreateError& error,
                                              std::string& message, CsvStyle style = {});
    ~CsvJournal();
    CsvJournal(const CsvJournal&) = delete;
    CsvJournal& operator=(const CsvJournal&) = delete;

    // Writes one record in a single write; false (and ok() false from then on) when the disk refused it.
    bool Append(const std::vector<std::string_view>& fields);
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

    // The whole journal, read through the open file, so it works even if its folder has gone.
    std::string ReadAll() const;

    // Deletes the file; the journal is closed afterwards.
    void Remove();

private:
    CsvJournal(std::string path, int fd, bool syncToDisk, CsvStyle style);
    void Close();

    std::string path_;
    int fd_;
    bool syncToDisk_;
    CsvStyle style_;
    bool ok_ = true;
    std::string line_; // reused for every record
};

// Opens an existing journal for recovery under the same lock and reads it into `text`. Returns the locked file
// descriptor (keep it until CloseLockedJournal), or -1 when it is missing, unreadable or held by a running log.
int OpenLockedJournal(const std::string& path, std::string& text);
void CloseLockedJournal(int fd);

} // namespace loadpanel::log
