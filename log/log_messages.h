#pragma once
// The operator's texts for what the log did on its own: a save that went elsewhere, journals recovered.

#include "save_result.h"

#include <string>
#include <vector>

namespace loadpanel::log {

// Empty for a normal save; otherwise the message to show, naming where the rows are.
std::string SaveProblemText(const SaveResult& result);

// Empty when nothing was recovered; otherwise the message naming every recovered workbook.
std::string RecoveredText(const std::vector<std::string>& workbooks);

} // namespace loadpanel::log
