#include "settings_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Reads one line into line (at most kSettingsLineLimit bytes kept). Returns false at end of file when
// nothing at all was read, so an empty last "line" does not count as a line.
bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    bool readAny = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        readAny = true;
        if (c == '\n')
            break;
        if (line.size() < kSettingsLineLimit)
            line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return readAny;
}

std::string WithoutLineBreaks(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n')
            result.push_back(c);
    }
    return result;
}

} // namespace

SettingsLines ReadSettingsFile(const std::string& path) {
    SettingsLines lines{kDefaultPortLine, kDefaultBaudLine};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return lines;
    std::string line;
    if (ReadLine(file, line)) {
        lines.portLine = line;
        if (ReadLine(file, line))
            lines.baudLine = line;
    }
    std::fclose(file);
    return lines;
}

bool WriteSettingsFile(int portNumber, const std::string& baudText, std::string* error, const std::string& path) {
    const std::string content = std::to_string(portNumber) + "\r\n" + WithoutLineBreaks(baudText) + "\r\n";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr)
            *error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return true;
    if (error != nullptr)
        *error = std::strerror(written ? errno : writeErrno);
    return false;
}

int LeadingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}
