#pragma once

#include <cstddef>
#include <string>

// com.txt remembers the host port and baud rate between runs: two 8-bit text lines ended by CR LF.
// The lines are kept as raw bytes; turning them into display text is the caller's business.

constexpr const char* kSettingsFileName = "com.txt";
constexpr const char* kDefaultPortLine = "1";
constexpr const char* kDefaultBaudLine = "9600";

// Longest line kept when reading; anything after it on the same line is skipped without being stored,
// so a huge or binary file costs no memory.
constexpr std::size_t kSettingsLineLimit = 256;

struct SettingsLines {
    std::string portLine; // line 1: host port number, "3" for COM3
    std::string baudLine; // line 2: host baud rate text
};

// Reads the first two lines of the file at path. A missing file or a missing line gives the default for
// that line ("1" and "9600"). Accepts LF or CR LF line ends.
SettingsLines ReadSettingsFile(const std::string& path = kSettingsFileName);

// Replaces the file at path with exactly two CR LF lines: portNumber in decimal and baudText. Line breaks
// inside baudText are dropped so the file keeps its two lines. Returns false with a reason in error when
// the file cannot be written.
bool WriteSettingsFile(int portNumber, const std::string& baudText, std::string* error = nullptr,
                       const std::string& path = kSettingsFileName);

// The numeric value of a text in the manner of BASIC's Val, for whole numbers: leading blanks are skipped,
// then an optional sign and the digits that follow; "3abc" gives 3, "abc" and "" give 0. Clamped to the
// int range.
int LeadingNumber(const std::string& text);
