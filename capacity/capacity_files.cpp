/*
 * Derives the paths of a test's files from one shared base, and turns a free-form label into text
 * fit for a file name.
 */
#include "capacity_files.h"

#include <cstring>

namespace loadpanel::capacity {

namespace {

constexpr std::size_t kLongestLabel = 40;

bool Refused(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>| ", c) != nullptr;
}

} // namespace

CapacityFiles CapacityFilesFor(const std::string& folder, const std::string& logFileName) {
    const std::string base = (folder.empty() ? std::string() : folder + "/") + logFileName;
    return {base + kSettingsSuffix, base + kSummarySuffix, base + ".report.html", base + ".report.pdf"};
}

std::string LabelForFileName(const std::string& label) {
    std::string name;
    for (const char ch : label) {
        const auto c = static_cast<unsigned char>(ch);
        // While the name is still empty every further dot goes too: "..a/b" gives "a_b", and "..."
        // gives an empty name.
        if (name.empty() && c == '.') {
            continue;
        }
        name.push_back(Refused(c) ? '_' : ch);
    }
    if (name.size() > kLongestLabel) {
        // With a two-byte character at bytes 39 and 40, the cut moves from 40 to 39, so no half
        // character is left.
        std::size_t cut = kLongestLabel;
        // Back to the first byte of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name;
}

} // namespace loadpanel::capacity
