#include "app_folder.h"

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace loadpanel::log {

namespace fs = std::filesystem;

bool IsWritableFolder(const std::string& folder) {
    // Permission bits say nothing for root or read-only mounts; only a real file tells. A unique name, so a
    // probe left by a crash cannot make the folder look unwritable.
    std::string probe = (fs::path(folder) / ".loadpanel-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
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

} // namespace loadpanel::log
