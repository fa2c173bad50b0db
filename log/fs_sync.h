#pragma once
// Making file operations durable: data synced before a rename, folder entries synced after. POSIX-only.

#include <string>

namespace loadpanel::log {

bool SyncFile(const std::string& path);
bool SyncParentFolder(const std::string& path);

// Renames `from` to `to` (same file system), syncing the data first and the folder after when `syncToDisk`.
// Never replaces what `to` names. Returns an empty text on success, else the reason.
std::string CommitFile(const std::string& from, const std::string& to, bool syncToDisk);

} // namespace loadpanel::log
