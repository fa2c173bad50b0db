#pragma once
// Where workbooks go.

#include <string>

namespace loadpanel::log {

// The executable's folder when it can be written; else <documentsDir>/loadpanel, created if need be.
std::string ChooseAppFolder(const std::string& executableDir, const std::string& documentsDir);

// The user's documents folder (QStandardPaths::DocumentsLocation, else $HOME/Documents).
std::string DocumentsFolder();

// True when a file can be created in `folder` (tried, not guessed from permission bits).
bool IsWritableFolder(const std::string& folder);

} // namespace loadpanel::log
