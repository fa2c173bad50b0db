/*
 * Mounts a tmpfs of a given size on a fresh temp folder, fills it through one filler file and
 * frees it by deleting that file; a constructor that fails records the reason instead of throwing.
 */
#include "small_disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

SmallDisk::SmallDisk(const std::string& size) : size_(size) {
    std::string pattern = fs::temp_directory_path().string() + "/loadpanel-disk-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        why_ = "mkdtemp failed";
        return;
    }
    path_ = pattern;
    const std::string options = "size=" + size_ + ",mode=0755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) {
        why_ = std::strerror(errno);
    }
}

SmallDisk::~SmallDisk() {
    // A detaching unmount works even while files are still open there, so the folder can then be
    // removed.
    if (mounted_) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
    if (!path_.empty()) {
        ::rmdir(path_.c_str());
    }
}

void SmallDisk::Fill() {
    const int fd = ::open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot create the filler");
    }
    const std::vector<char> chunk(1 << 16, 'f');
    // Writes of 65536, 4096, 256, 16 and finally 1 byte, each size repeated until it fails, use up
    // the space a large write cannot.
    for (std::size_t size = chunk.size(); size > 0; size /= 16) {
        while (::write(fd, chunk.data(), size) > 0) {
        }
    }
    ::close(fd);
}

void SmallDisk::Free() {
    ::unlink((path_ + "/.filler").c_str());
}

bool SmallDisk::SetReadOnly(bool readOnly) {
    const std::string options = "size=" + size_;
    return ::mount("tmpfs", path_.c_str(), "tmpfs",
                   MS_REMOUNT | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL), options.c_str()) == 0;
}
