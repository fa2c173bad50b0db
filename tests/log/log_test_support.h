#pragma once
// Shared pieces of the log tests: a private temp folder, fixed local time, sample rows and expected cells.

#include "csv_record.h"
#include "journal_recovery.h"
#include "log_row.h"
#include "small_disk.h"
#include "workbook_log.h"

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

// Log options whose fallback folder is `documents`.
loadpanel::log::WorkbookLogOptions FallingBackTo(const TempFolder& documents);

// The names in a folder, sorted; a SmallDisk's filler left out.
std::vector<std::string> FilesIn(const std::string& folder);

// Pins local time to UTC so expected names and times can be written out.
void UseUtc();

bool FileExists(const std::string& path);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& text);

// Row `i` of a test log, texts with units as the window shows them.
loadpanel::log::LogRowTexts SampleRow(int i);

// The cells openpyxl should give for a data row: the running number, the time text and the eight texts.
std::vector<std::string> ExpectedCells(int number, const std::string& time, const loadpanel::log::LogRowTexts& row);

// The fields of decoded journal records.
std::vector<std::vector<std::string>> Fields(const std::vector<loadpanel::log::JournalRecord>& records);

// Every workbook recovery made, in order.
std::vector<std::string> WorkbooksOf(const std::vector<loadpanel::log::RecoveredJournal>& journals);

// The header row as openpyxl gives it.
std::vector<std::string> ExpectedHeader();

// 2026-01-05 09:07:03 UTC
inline constexpr std::time_t kMonday = 1767604023;
// Its log's file name, in UTC.
inline const std::string kMondayName = "2026-01-05_09时07分03秒";
