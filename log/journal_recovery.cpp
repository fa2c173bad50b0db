#include "journal_recovery.h"

#include "csv_journal.h"
#include "fs_sync.h"
#include "journal_workbook.h"
#include "log_format.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace loadpanel::log {

namespace fs = std::filesystem;

std::vector<std::string> RecoverJournals(const std::string& folder) {
    std::vector<std::string> recovered;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        return recovered;
    }
    const std::string tmpFolder = fs::temp_directory_path(error).string();
    for (const fs::directory_entry& entry : entries) {
        const fs::path& journal = entry.path();
        if (journal.extension() != ".csv" || !IsLogFileName(journal.stem().string()) || !entry.is_regular_file(error)) {
            continue;
        }
        fs::path workbook = journal;
        workbook.replace_extension(".xlsx");
        if (fs::exists(workbook, error)) {
            continue; // saved already; a journal beside its workbook is one the fallback kept
        }
        std::string text;
        const int fd = OpenLockedJournal(journal.string(), text);
        if (fd < 0) {
            continue; // its log is still running, or it cannot be read
        }
        if (WriteWorkbookFromJournal(text, workbook.string(), tmpFolder, true).empty()) {
            ::unlink(journal.c_str());
            SyncParentFolder(journal.string());
            recovered.push_back(workbook.string());
        }
        CloseLockedJournal(fd);
    }
    std::sort(recovered.begin(), recovered.end());
    return recovered;
}

} // namespace loadpanel::log
