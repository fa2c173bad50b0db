#include "app_folder.h"

#include <QStandardPaths>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace loadpanel {

namespace fs = std::filesystem;

bool IsWritableFolder(const std::string& folder) {
    // Permission bits say nothing for root or read-only mounts; only a real file tells.
    const std::string probe = (fs::path(folder) / ".loadpanel-write-probe").string();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string ChooseAppFolder(const std::string& executableDir, const std::string& documentsDir) {
    if (IsWritableFolder(executableDir)) {
        return executableDir;
    }
    const std::string folder = (fs::path(documentsDir) / "loadpanel").string();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder;
}

std::string DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) {
        return documents.toStdString();
    }
    const char* home = std::getenv("HOME");
    return (fs::path(home != nullptr ? home : ".") / "Documents").string();
}

} // namespace loadpanel
