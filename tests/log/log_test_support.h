#pragma once
// Shared pieces of the log tests: a private temp folder, fixed local time, sample rows and expected cells.

#include "log_row.h"

#include <ctime>
#include <string>
#include <vector>

// A fresh folder under `base` (the system temp when empty), removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& base = {});
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Pins local time to UTC so expected names and times can be written out.
void UseUtc();

bool FileExists(const std::string& path);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

// Row `i` of a test log, texts with units as the window shows them.
loadpanel::log::LogRowTexts SampleRow(int i);

// The cells openpyxl should give for a data row: the running number, the time text and the eight texts.
std::vector<std::string> ExpectedCells(int number, const std::string& time, const loadpanel::log::LogRowTexts& row);

// The header row as openpyxl gives it.
std::vector<std::string> ExpectedHeader();

// 2026-01-05 09:07:03 UTC
inline constexpr std::time_t kMonday = 1767604023;
