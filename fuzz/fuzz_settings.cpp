// Feeds arbitrary bytes to the com.txt reader, through a real file as at start-up, and checks what the
// shut-down would write back from them.
#include "settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace loadpanel::app;

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One folder per fuzzing process; the file in it is rewritten for every input.
const std::string& ScratchFile() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/fuzz_settingsXXXXXX";
        Require(mkdtemp(folder.data()) != nullptr);
        return folder + "/com.txt";
    }();
    static const bool cleanUp = std::atexit([] {
                                    std::remove(path.c_str());
                                    rmdir(path.substr(0, path.rfind('/')).c_str());
                                }) == 0;
    Require(cleanUp);
    return path;
}

void Put(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr);
    Require(size == 0 || std::fwrite(data, 1, size, file) == size);
    Require(std::fclose(file) == 0);
}

bool IsLine(const std::string& line) {
    return line.size() <= kSettingsLineLimit && line.find('\n') == std::string::npos;
}

std::string WithoutLineBreaks(const std::string& text) {
    std::string result;
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            result.push_back(c);
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = ScratchFile();
    Put(path, data, size);
    const SettingsLines lines = ReadSettingsFile(path);
    Require(IsLine(lines.portLine));
    Require(IsLine(lines.baudLine));
    if (size == 0) {
        Require(lines.portLine == kDefaultPortLine && lines.baudLine == kDefaultBaudLine);
    }

    // What the shut-down writes from these lines reads back as the same choice.
    const int port = LeadingNumber(lines.portLine);
    Require(WriteSettingsFile(port, lines.baudLine, nullptr, path));
    const SettingsLines again = ReadSettingsFile(path);
    Require(again.portLine == std::to_string(port));
    Require(LeadingNumber(again.portLine) == port);
    Require(again.baudLine == WithoutLineBreaks(lines.baudLine));
    return 0;
}
