/*
 * Builds a workbook in a private folder and gives it its final name only after its rows have been
 * counted back. Create makes the folder and sheet, the caller fills the sheet, and Finish may be
 * called once.
 */
#include "staged_workbook.h"

#include "fs_sync.h"
#include "workbook_check.h"

#include <stdexcept>

namespace loadpanel::log {

std::unique_ptr<StagedWorkbook> StagedWorkbook::Create(const std::string& folder) {
    std::unique_ptr<StagedWorkbook> staged(new StagedWorkbook);
    staged->folder_ = MakePrivateFolder(folder);
    if (staged->folder_.path.empty()) {
        return nullptr;
    }
    staged->file_ = staged->folder_.path + "/workbook.xlsx";
    staged->sheet_ = XlsxSheet::Create(staged->file_, staged->folder_.path);
    return staged->sheet_ ? std::move(staged) : nullptr;
}

StagedWorkbook::~StagedWorkbook() {
    // The sheet goes first, because its files lie in the folder that is removed next.
    sheet_.reset();
    RemovePrivateFolder(folder_);
}

std::string StagedWorkbook::Finish(const std::string& path, bool syncToDisk) {
    if (!sheet_) {
        throw std::logic_error("workbook already finished");
    }
    // Taken now because the sheet is gone by the time the counts are compared.
    const long expected = sheet_->RowsWritten();
    std::string error = sheet_->Close();
    sheet_.reset();
    if (error.empty()) {
        const long found = CountWorkbookRows(file_);
        // An unreadable file gives -1, which differs from the expected count and so ends here too.
        if (found != expected) {
            error = found < 0 ? "the written workbook cannot be read back"
                              : "the written workbook holds " + std::to_string(found) + " of " +
                                    std::to_string(expected) + " rows";
        }
    }
    if (error.empty()) {
        error = CommitFile(file_, path, syncToDisk);
    }
    RemovePrivateFolder(folder_);
    return error;
}

} // namespace loadpanel::log
