#pragma once
// com.txt's file access, POSIX-only: a FIFO, a device or a folder under that name must neither block the start
// nor receive the shut-down's bytes. A link to a regular file is followed, since users keep settings behind links.

#include <cstddef>
#include <string>
#include <string_view>

namespace loadpanel::app {

// The first `limit` bytes of the regular file at `path` (links followed). False, with nothing read, when it is
// missing or not a regular file.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes);

// Replaces the contents of the regular file at `path` (links followed; created when missing). Anything that is
// not a regular file is left alone. Returns an empty text on success, else the reason.
std::string WriteRegularFile(const std::string& path, std::string_view bytes);

} // namespace loadpanel::app
