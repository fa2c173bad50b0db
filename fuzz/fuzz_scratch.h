#pragma once
// What the fuzz targets share: a failed property stops the run where it failed, and targets that go through
// real files get a folder of their own, removed when the run ends.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A fresh folder under $TMPDIR (or /tmp) named after `name`, made on the first call and kept for the run.
inline const std::string& ScratchFolder(const char* name) {
    static const std::string folder = [name] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + "XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    static const bool cleanUp = std::atexit([] {
                                    std::error_code ignored;
                                    std::filesystem::remove_all(folder, ignored);
                                }) == 0;
    Require(cleanUp);
    return folder;
}
