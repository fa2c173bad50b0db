#pragma once
// Rebuilding a workbook from its journal: used when a save is refused and when recovering after a crash.

#include <string>
#include <string_view>

namespace loadpanel::log {

// Writes the workbook at `path` from journal text: the header row as it was, and in every data row column 1
// as a number and columns 2..10 as text, the layout a normal save gives. Writes "<path>.part" and renames it,
// so no half workbook ever carries the final name. Returns an empty text on success, else the reason.
std::string WriteWorkbookFromJournal(std::string_view journalText, const std::string& path,
                                     const std::string& tmpFolder, bool syncToDisk);

// The name a workbook is written under until it is complete.
std::string PartPath(const std::string& path);

} // namespace loadpanel::log
