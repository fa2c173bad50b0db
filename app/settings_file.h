#pragma once

#include <cstddef>
#include <string>

namespace loadpanel::app {

// com.txt remembers the host port and baud rate between runs: two 8-bit text lines ended by CR LF.
// The lines are kept as raw bytes; turning them into display text is the caller's business.

constexpr const char* kSettingsFileName = "com.txt";
constexpr const char* kDefaultPortLine = "1";
constexpr const char* kDefaultBaudLine = "9600";

// Longest line kept when reading; anything after it on the same line is skipped without being stored,
// so a huge or binary file costs no memory.
constexpr std::size_t kSettingsLineLimit = 256;

// The most of com.txt ever read: its two lines are a few bytes, and a huge file must not hold up the start.
constexpr std::size_t kSettingsFileLimit = 64 * 1024;

struct SettingsLines {
    std::string portLine; // line 1: host port number, "3" for COM3
    std::string baudLine; // line 2: host baud rate text
};

// Reads the first two lines of the file at path, within its first kSettingsFileLimit bytes. A missing line
// gives the default for that line ("1" and "9600"); a missing file, or anything but a regular file (a FIFO,
// a device, a folder), gives both. Links to a regular file are followed. Accepts LF or CR LF line ends.
SettingsLines ReadSettingsFile(const std::string& path = kSettingsFileName);

// Replaces the contents of the file at path with exactly two CR LF lines: portNumber in decimal and baudText.
// Line breaks inside baudText are dropped so the file keeps its two lines. Only a regular file (or a link to
// one) is written; returns false with a reason in error when the file cannot be written or is something else.
bool WriteSettingsFile(int portNumber, const std::string& baudText, std::string* error = nullptr,
                       const std::string& path = kSettingsFileName);

// The numeric value of a text in the manner of BASIC's Val, for whole numbers: leading blanks are skipped,
// then an optional sign and the digits that follow; "3abc" gives 3, "abc" and "" give 0. Clamped to the
// int range.
int LeadingNumber(const std::string& text);

} // namespace loadpanel::app
