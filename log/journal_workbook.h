#pragma once
// Rebuilding a workbook from its journal: used when a save is refused and when recovering after a crash.

#include "csv_record.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

struct RebuiltWorkbook {
    std::string error;       // empty when the workbook is in place, read back whole
    std::size_t altered = 0; // rows whose cells are not exactly the journal's (repaired, cut to a cell's size)
};

// Writes the workbook at `path` from journal records: every record a row, in every data row column 1 as a number
// and the other columns as text, the layout a normal save gives. `header` (when given) comes first, as row 1,
// and is not counted in `altered`.
// The file is made in a private folder beside `path` and gets its name only once read back whole.
RebuiltWorkbook WriteWorkbookFromRecords(const JournalRecord* header, const JournalRecord* begin,
                                         const JournalRecord* end, const std::string& path, bool syncToDisk);

// The same from journal text, whole; the error only.
std::string WriteWorkbookFromJournal(std::string_view journalText, const std::string& path, bool syncToDisk);

} // namespace loadpanel::log
