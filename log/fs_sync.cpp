/*
 * Flushes files and folders to disk through one helper that opens, syncs and closes. CommitFile
 * syncs the data before the rename, so that after a power cut the new name does not stand for
 * unwritten data. Once renamed, the file counts as committed, whatever the folder sync returns.
 */
#include "fs_sync.h"

#include "own_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace loadpanel::log {

namespace {

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

bool SyncFile(const std::string& path) {
    return SyncPath(path, O_RDONLY | O_NOFOLLOW);
}

bool SyncParentFolder(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent part; its folder is the current one.
    if (folder.empty()) {
        folder = ".";
    }
    return SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

std::string CommitFile(const std::string& from, const std::string& to, bool syncToDisk) {
    if (syncToDisk && !SyncFile(from)) {
        return std::strerror(errno);
    }
    if (std::string why = RenameNoReplace(from, to); !why.empty()) {
        return why;
    }
    if (syncToDisk) {
        SyncParentFolder(to);
    }
    return {};
}

} // namespace loadpanel::log
