#pragma once
// Start-up repair: journals left by a log that was never saved become their workbooks.

#include <cstddef>
#include <string>
#include <vector>

namespace loadpanel::log {

// What became of one journal.
struct RecoveredJournal {
    std::string journal;                // its path as found
    std::vector<std::string> workbooks; // made from it, in order; several when it held more rows than a sheet
    std::size_t rows = 0;               // journal records carried over into them
    std::size_t altered = 0;            // of those, rows not carried over exactly (damaged, or cut to fit a cell)
    std::string keptAs;                 // the journal's new name when it was kept, because `altered` > 0
    bool besideShorterWorkbook = false; // a workbook of its name, with fewer rows, was there: a free name was taken
    std::string error;                  // why no workbook could be made; the journal stays as it was
};

// For every journal "<log name>.csv" in `folders`, whatever the log's name (the window's time-stamped one, a
// labelled capacity test's, a watch's --output NAME): a regular file of ours, not held by a running log, known by
// its content, the log header on its first line (a ".kept" journal, any other CSV, is left alone):
// - when a workbook of its name ("<log name>.xlsx", "<log name>_2.xlsx", ...) in one of the folders already holds
//   every one of its rows, a save finished and the journal is removed;
// - otherwise every row that can be read goes into a workbook under the first free name in its folder (split
//   over several past kSheetRowLimit rows, the header repeated), read back whole before anything else happens;
//   the journal is then removed, or, when anything in it could not be carried over exactly, renamed to
//   "<log name>.kept.csv" so that it is not recovered again.
// Private folders that a crashed save left behind are removed too. Journals are reported in name order.
std::vector<RecoveredJournal> RecoverJournals(const std::vector<std::string>& folders);

} // namespace loadpanel::log
