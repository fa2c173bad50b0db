#pragma once
// Start-up repair: journals left by a log that was never saved become their workbooks.

#include <string>
#include <vector>

namespace loadpanel::log {

// For every journal "<log name>.csv" in `folder` without "<log name>.xlsx" beside it (and not held by a running
// log), writes the workbook from the journal and removes the journal. Returns the workbook file names made
// ("<log name>.xlsx"), for telling the operator. Journals that cannot be turned into a workbook stay.
std::vector<std::string> RecoverJournals(const std::string& folder);

} // namespace loadpanel::log
