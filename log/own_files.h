#pragma once
// The files the log makes and reads in its folders: only regular files it created itself, never through a link.
// POSIX-only (O_NOFOLLOW, O_EXCL, flock, mkdtemp), like fs_sync.h; a Windows port replaces these functions.

#include <string>

namespace loadpanel::log {

// Creates `path` for reading and appending; it must not exist, not even as a link. Returns the descriptor, or
// -1 with `taken` telling whether the name was in use and `why` the reason.
int CreateOwnFile(const std::string& path, bool& taken, std::string& why);

// Opens `path` read-only when it is a regular file of ours with no other name (not a link, not hard-linked from
// elsewhere, owned by this user). Returns -1 otherwise.
int OpenOwnFile(const std::string& path);

// Removes `path` when it still names the open file `fd`; true when the file is gone from there.
bool RemoveIfSameFile(int fd, const std::string& path);

// Takes the exclusive lock without waiting: a journal's log holds it while it runs.
bool TryLock(int fd);
void CloseFile(int fd);

// True when something, even a dangling link, has this name.
bool PathTaken(const std::string& path);

// Renames `from` to `to` in the same folder, never replacing what `to` names. Returns an empty text on
// success, else the reason.
std::string RenameNoReplace(const std::string& from, const std::string& to);

// A folder only we can enter, made fresh inside `parent` and locked while the returned holder lives;
// `path` is empty when it cannot be made.
struct PrivateFolder {
    std::string path;
    int lockFd = -1;
};
PrivateFolder MakePrivateFolder(const std::string& parent);

// Removes the folder and the regular files in it (it holds nothing else), and releases its lock.
void RemovePrivateFolder(PrivateFolder& folder);

// Removes private folders in `parent` left by a run that ended without cleaning up (a crash, a kill); a folder
// still locked by a running log stays.
void RemoveStalePrivateFolders(const std::string& parent);

} // namespace loadpanel::log
