#include "journal_recovery.h"

#include "csv_journal.h"
#include "csv_record.h"
#include "fs_sync.h"
#include "journal_workbook.h"
#include "log_format.h"
#include "own_files.h"
#include "workbook_check.h"
#include "xlsx_sheet.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace loadpanel::log {

namespace fs = std::filesystem;

namespace {

std::string InFolder(const std::string& folder, const std::string& file) {
    return (fs::path(folder) / file).string();
}

// "<stem>.xlsx" or "<stem>_<n>.xlsx".
bool IsWorkbookOf(const std::string& file, const std::string& stem) {
    if (file.size() < stem.size() + 5 || file.compare(0, stem.size(), stem) != 0 ||
        file.compare(file.size() - 5, 5, ".xlsx") != 0) {
        return false;
    }
    const std::string middle = file.substr(stem.size(), file.size() - stem.size() - 5);
    return middle.empty() ||
           (middle.size() > 1 && middle[0] == '_' &&
            std::all_of(middle.begin() + 1, middle.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Rows a workbook made from these records shows: a record with nothing in it makes no row.
long RowsOf(const std::vector<JournalRecord>& records) {
    return static_cast<long>(std::count_if(records.begin(), records.end(), [](const JournalRecord& record) {
        return std::any_of(record.fields.begin(), record.fields.end(), [](const std::string& f) { return !f.empty(); });
    }));
}

// A workbook of the journal's name holding every one of its rows: the save finished, the journal stayed.
bool SavedAlready(const std::vector<std::string>& folders, const std::string& stem, long rows) {
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
            if (IsWorkbookOf(entry.path().filename().string(), stem) &&
                CountWorkbookRows(entry.path().string()) >= rows) {
                return true;
            }
        }
    }
    return false;
}

// The first "<stem>[_n].xlsx" in `folder` that nothing uses: no file, no journal that would be recovered there.
std::string FreeWorkbookName(const std::string& folder, const std::string& stem, int& n) {
    for (;; ++n) {
        const std::string name = NumberedName(stem, n);
        if (!PathTaken(InFolder(folder, name + ".xlsx")) && (n == 1 || !PathTaken(InFolder(folder, name + ".csv")))) {
            return InFolder(folder, name + ".xlsx");
        }
    }
}

std::string KeepJournal(const std::string& folder, const std::string& stem, const std::string& journal) {
    for (int n = 1; n < 1000; ++n) {
        const std::string kept = InFolder(folder, NumberedName(stem + ".kept", n) + ".csv");
        if (RenameNoReplace(journal, kept).empty()) {
            SyncParentFolder(kept);
            return kept;
        }
    }
    return {};
}

// The journal's first line as the log writes it: the header's fields in order (at least the first two), nothing
// else. A file without it (a user's CSV, a watch's .csv, a data file) is not one of ours, whatever its name.
bool BeginsWithLogHeader(const std::vector<JournalRecord>& records) {
    if (records.empty() || records.front().repaired) {
        return false;
    }
    const std::vector<std::string>& fields = records.front().fields;
    const auto& header = LogHeader();
    return fields.size() >= 2 && fields.size() <= header.size() &&
           std::equal(fields.begin(), fields.end(), header.begin());
}

// A kept journal ("<name>.kept.csv", "<name>.kept_2.csv") holds what recovery could not carry over exactly; it
// stays for the operator.
bool IsKeptName(const std::string& stem) {
    const std::size_t at = stem.rfind(".kept");
    if (at == std::string::npos) {
        return false;
    }
    const std::string tail = stem.substr(at + 5);
    return tail.empty() || (tail.size() > 1 && tail[0] == '_' &&
                            std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

void RemoveAll(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        ::unlink(path.c_str());
    }
}

// Writes every record into workbooks, splitting past a sheet's rows; `records` is not empty.
RecoveredJournal Recover(const std::string& folder, const std::string& stem,
                         const std::vector<JournalRecord>& records) {
    RecoveredJournal result;
    result.journal = InFolder(folder, stem + ".csv");
    result.besideShorterWorkbook = PathTaken(InFolder(folder, stem + ".xlsx"));
    const JournalRecord* header = &records.front();
    const std::size_t perSheet = static_cast<std::size_t>(kSheetRowLimit);
    int n = 1;
    for (std::size_t first = 0; first < records.size();) {
        // The first workbook starts with the header itself; the ones after it repeat it.
        const bool repeatHeader = first > 0;
        const std::size_t count = std::min(records.size() - first, perSheet - (repeatHeader ? 1 : 0));
        const std::string path = FreeWorkbookName(folder, stem, n);
        const RebuiltWorkbook built = WriteWorkbookFromRecords(repeatHeader ? header : nullptr, records.data() + first,
                                                               records.data() + first + count, path, true);
        if (!built.error.empty()) {
            // All or nothing: the journal stays whole, and part of it must not turn up again at the next start.
            RemoveAll(result.workbooks);
            RecoveredJournal failed;
            failed.journal = result.journal;
            failed.error = built.error;
            return failed;
        }
        result.workbooks.push_back(path);
        result.altered += built.altered;
        first += count;
    }
    result.rows = records.size();
    return result;
}

std::vector<RecoveredJournal> RecoverFolder(const std::vector<std::string>& folders, const std::string& folder) {
    RemoveStalePrivateFolders(folder);
    std::vector<std::string> stems;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const fs::path& journal = entry.path();
        if (journal.extension() == ".csv" && !IsKeptName(journal.stem().string())) {
            stems.push_back(journal.stem().string());
        }
    }
    std::sort(stems.begin(), stems.end());
    std::vector<RecoveredJournal> recovered;
    for (const std::string& stem : stems) {
        const std::string journal = InFolder(folder, stem + ".csv");
        std::string text;
        const int fd = OpenLockedJournal(journal, text);
        if (fd < 0) {
            continue; // its log is still running, or it is not a file this program made
        }
        const std::vector<JournalRecord> records = DecodeJournal(text);
        // One cut off before its header (its mark at most) is ours only by the name the window gives a log.
        const bool empty = records.empty() && IsLogFileName(stem);
        if (!empty && !BeginsWithLogHeader(records)) {
            CloseLockedJournal(fd);
            continue;
        }
        if (empty || SavedAlready(folders, stem, RowsOf(records))) {
            ::unlink(journal.c_str());
            SyncParentFolder(journal);
            CloseLockedJournal(fd);
            continue;
        }
        RecoveredJournal result = Recover(folder, stem, records);
        if (result.error.empty()) {
            if (result.altered > 0) {
                result.keptAs = KeepJournal(folder, stem, journal);
            } else {
                ::unlink(journal.c_str());
                SyncParentFolder(journal);
            }
        }
        CloseLockedJournal(fd);
        recovered.push_back(std::move(result));
    }
    return recovered;
}

} // namespace

std::vector<RecoveredJournal> RecoverJournals(const std::vector<std::string>& folders) {
    std::vector<RecoveredJournal> recovered;
    for (auto folder = folders.begin(); folder != folders.end(); ++folder) {
        if (std::find(folders.begin(), folder, *folder) != folder) {
            continue; // the same folder twice
        }
        std::vector<RecoveredJournal> more = RecoverFolder(folders, *folder);
        recovered.insert(recovered.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return recovered;
}

} // namespace loadpanel::log
