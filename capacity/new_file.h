#pragma once
// The test's own small files (settings, summary): created new, never through a link or over another file.

#include <string>

namespace loadpanel::capacity {

// Writes `text` to a file that must not exist yet and syncs it. Returns "" on success, else the reason.
std::string WriteNewFile(const std::string& path, const std::string& text);

// The whole of a regular file, or nothing with the reason in `error`.
bool ReadSmallFile(const std::string& path, std::string& text, std::string& error);

} // namespace loadpanel::capacity
