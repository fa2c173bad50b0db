#pragma once
// The test's own small files (settings, summary): created new, never through a link or over another file.

#include <string>

namespace loadpanel::capacity {

// Writes `text` to a file that must not exist yet and syncs it. Returns "" on success, else the reason.
std::string WriteNewFile(const std::string& path, const std::string& text);

// The same, the file locked (flock, exclusive) before anything is in it: the descriptor is returned in `lockFd`
// (-1 on failure) and the lock lasts until it is closed. A running test holds its settings file so.
std::string WriteNewLockedFile(const std::string& path, const std::string& text, int& lockFd);

// Replaces `path` with `text` whole: written to a new file beside it, synced, then renamed over it, so that a
// crash or a full disk leaves the old text or the new one, never part of one. "" or the reason.
std::string ReplaceFile(const std::string& path, const std::string& text);

// The whole of a regular file, or nothing with the reason in `error`.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error);

} // namespace loadpanel::capacity
