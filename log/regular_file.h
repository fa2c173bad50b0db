#pragma once
// Reading and writing a small file that must be a regular file, POSIX-only: a FIFO, a device or a folder under
// that name must neither block the program nor receive its bytes (com.txt, the broker's password file).

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace loadpanel::log {

enum class Links {
    Follow, // users keep settings behind links
    Refuse, // a secret is read only from the file named, never through a link
};

// The first `limit` bytes of the regular file at `path`, and its mode bits when mode is given. Gives "" on
// success, else the reason (nothing read): missing, a link when links are refused, not a regular file.
std::string ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, Links links = Links::Follow,
                            mode_t* mode = nullptr);

// Replaces the contents of the regular file at `path` (links followed; created when missing). Anything that is
// not a regular file is left alone. Returns an empty text on success, else the reason.
std::string WriteRegularFile(const std::string& path, std::string_view bytes);

} // namespace loadpanel::log
