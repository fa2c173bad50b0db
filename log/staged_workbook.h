#pragma once
// A workbook made in a private folder inside the folder it is meant for: libxlsxwriter's temp files and the
// file itself stay on that disk and out of reach of links, and the file gets its name only once it has been
// read back whole.

#include "own_files.h"
#include "xlsx_sheet.h"

#include <memory>
#include <string>

namespace loadpanel::log {

class StagedWorkbook {
public:
    // nullptr when `folder` takes no private folder or no sheet (full, read-only, gone).
    static std::unique_ptr<StagedWorkbook> Create(const std::string& folder);
    ~StagedWorkbook(); // the private folder goes, with whatever is left in it
    StagedWorkbook(const StagedWorkbook&) = delete;
    StagedWorkbook& operator=(const StagedWorkbook&) = delete;

    XlsxSheet& Sheet() { return *sheet_; }

    // Writes the file, reads it back and, when it holds every row written, gives it the name `path` (in the
    // folder the workbook was made for; an existing file there is never replaced). Returns an empty text on
    // success, else the reason. The workbook is spent either way.
    std::string Finish(const std::string& path, bool syncToDisk);

private:
    StagedWorkbook() = default;

    PrivateFolder folder_;
    std::string file_;
    std::unique_ptr<XlsxSheet> sheet_;
};

} // namespace loadpanel::log
