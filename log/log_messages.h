#pragma once
// The operator's texts for what the log did on its own: a save that went elsewhere or failed, a journal that
// cannot be written, journals recovered.

#include "journal_recovery.h"
#include "save_result.h"

#include <string>
#include <vector>

namespace loadpanel::log {

// What changed in a log's journal, to be told once as it happens.
enum class JournalNotice {
    None,
    NotCreated,      // no journal could be made in either folder: the readings are only in memory
    WritesFailing,   // the journal's disk refuses writes: readings wait in memory and are tried again
    WritesWorkAgain, // the journal took every waiting reading
};

// Empty for a normal save; otherwise the message to show, naming where the rows are.
std::string SaveProblemText(const SaveResult& result);

// Empty for None; otherwise the message to show at once. `journalPath` is the journal concerned.
std::string JournalNoticeText(JournalNotice notice, const std::string& journalPath);

// Empty when nothing was recovered; otherwise the message naming every recovered workbook, every journal kept
// because part of it could not be carried over, and every journal that could not be recovered.
std::string RecoveredText(const std::vector<RecoveredJournal>& journals);

// A data file that could not be begun, or stopped taking rows (it then ends at its last whole row); the log
// and its workbook go on.
std::string DataFileProblemText(const std::string& path, const std::string& reason);
// The data file's writes refused (its rows wait in memory, tried again with every reading), and taken again.
std::string DataFileWritesFailingText(const std::string& path);
std::string DataFileWritesAgainText(const std::string& path);
// The log ended with rows its data file never took.
std::string DataFileRowsLostText(const std::string& path);

} // namespace loadpanel::log
