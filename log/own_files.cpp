/*
 * Wraps the POSIX calls that create, open, lock, rename and remove the log's files and its private
 * staging folders. Failures come back as return values or reason texts. A private folder is locked
 * right after it is made, and that lock is what tells RemoveStalePrivateFolders in another run
 * that the folder is in use; RemovePrivateFolder empties the folder before it lets the lock go.
 */
#include "own_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace loadpanel::log {

namespace {

constexpr const char* kPrivatePrefix = ".loadpanel-staging-";

bool IsPrivateName(const char* name) {
    return std::strncmp(name, kPrivatePrefix, std::strlen(kPrivatePrefix)) == 0;
}

// Removes the regular files directly in the open folder, then the folder itself.
void EmptyAndRemove(int folderFd, const std::string& path) {
    // closedir() also closes the descriptor given to fdopendir(), so a duplicate is handed over
    // and folderFd, with its lock, stays with the caller.
    const int listFd = ::dup(folderFd);
    DIR* entries = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (entries == nullptr) {
        if (listFd >= 0) {
            ::close(listFd);
        }
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        struct stat info {};
        // A link is looked at itself and unlinked, leaving its target alone. Folders, "." and ".."
        // among them, are skipped; if a subfolder remains, the rmdir below fails and the folder
        // stays.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
    }
    ::closedir(entries);
    ::rmdir(path.c_str());
}

} // namespace

int CreateOwnFile(const std::string& path, bool& taken, std::string& why) {
    // O_CREAT with O_EXCL makes the check and the creation one step, so two runs cannot both
    // create the same name.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        why = std::strerror(errno);
    }
    return fd;
}

int OpenOwnFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO with this name from holding up the open; the check on the descriptor
    // then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool RemoveIfSameFile(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    // Device and inode together identify a file. The name may have passed to another file since
    // `fd` was opened, and that one must stay.
    if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
        open.st_ino != named.st_ino) {
        return false;
    }
    return ::unlink(path.c_str()) == 0;
}

bool TryLock(int fd) {
    // flock() locks belong to the open file, so the lock lasts until its last descriptor is
    // closed, and a second open of the same path is refused even within one process.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void CloseFile(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool PathTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string RenameNoReplace(const std::string& from, const std::string& to) {
    // A second name, then the first one goes: link() fails rather than replace what `to` names.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST) {
        return std::strerror(EEXIST);
    }
    // Only these errors mean that a hard link cannot be made here; any other would not be cured by
    // a rename and is returned.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
        return std::strerror(errno);
    }
    // File systems without hard links (FAT on a USB stick): look, then rename.
    if (PathTaken(to)) {
        return std::strerror(EEXIST);
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : std::strerror(errno);
}

PrivateFolder MakePrivateFolder(const std::string& parent) {
    PrivateFolder folder;
    std::string pattern = parent + "/" + kPrivatePrefix + "XXXXXX";
    // mkdtemp() replaces the X's in place, so `pattern` holds the real folder name from here on.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return folder;
    }
    folder.lockFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Another run's cleanup may lock the new folder first; it is then given up and the caller gets
    // an empty path.
    if (folder.lockFd < 0 || !TryLock(folder.lockFd)) {
        CloseFile(folder.lockFd);
        ::rmdir(pattern.c_str());
        folder.lockFd = -1;
        return folder;
    }
    folder.path = pattern;
    return folder;
}

void RemovePrivateFolder(PrivateFolder& folder) {
    if (folder.lockFd >= 0) {
        EmptyAndRemove(folder.lockFd, folder.path);
        ::close(folder.lockFd);
    }
    // The reset leaves lockFd at -1, so a second call does nothing.
    folder = PrivateFolder();
}

void RemoveStalePrivateFolders(const std::string& parent) {
    DIR* entries = ::opendir(parent.c_str());
    if (entries == nullptr) {
        return;
    }
    const int parentFd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsPrivateName(entry->d_name)) {
            continue;
        }
        const int fd = ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue; // a link or a file under our prefix: not ours, left alone
        }
        struct stat info {};
        // Getting the lock shows that no run is using the folder; only then may it be emptied.
        if (TryLock(fd) && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) {
            EmptyAndRemove(fd, parent + "/" + entry->d_name);
        }
        ::close(fd);
    }
    ::closedir(entries);
}

} // namespace loadpanel::log
