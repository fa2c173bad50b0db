/*
 * Reads and writes the two lines of the settings file and turns a line's text into a number.
 * Reading starts from the defaults and overwrites a line only when the file supplies it, so a
 * failed read simply returns them. Writing builds the whole content first and passes on the reason
 * when it cannot be stored.
 */
#include "settings_file.h"

#include "regular_file.h"

#include <algorithm>
#include <climits>
#include <string_view>

namespace loadpanel::app {

namespace {

// Takes one line from the front of text (at most kSettingsLineLimit bytes kept). Returns false when text is
// empty, so an empty last "line" does not count as a line.
bool TakeLine(std::string_view& text, std::string& line) {
    if (text.empty())
        return false;
    const std::size_t end = text.find('\n');
    line.assign(text.substr(0, std::min(end, kSettingsLineLimit)));
    // Drops the whole line even when only its first 256 bytes were kept, so the rest is not taken
    // for the next line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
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
    std::string bytes;
    if (!log::ReadRegularFile(path, kSettingsFileLimit, bytes).empty())
        return lines;
    std::string_view text = bytes;
    std::string line;
    // A line that is present but blank replaces the default with an empty text: "\r\n9600\r\n"
    // gives "" and "9600".
    if (TakeLine(text, line)) {
        lines.portLine = line;
        if (TakeLine(text, line))
            lines.baudLine = line;
    }
    return lines;
}

bool WriteSettingsFile(int portNumber, const std::string& baudText, std::string* error, const std::string& path) {
    const std::string content = std::to_string(portNumber) + "\r\n" + WithoutLineBreaks(baudText) + "\r\n";
    const std::string why = log::WriteRegularFile(path, content);
    if (why.empty())
        return true;
    if (error != nullptr)
        *error = why;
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
        // Held at INT_MAX + 1 after each digit, so the long long cannot overflow however long the
        // text is, and "-2147483648" still comes out exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(-value < INT_MIN ? INT_MIN : -value);
    return static_cast<int>(value > INT_MAX ? INT_MAX : value);
}

} // namespace loadpanel::app
