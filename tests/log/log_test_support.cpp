/*
 * Gives the log tests their own folders, plain file helpers and the values they expect. A test's
 * folder lives as long as its TempFolder object. Expected cells carry the same n: and s: prefixes
 * as the workbook dump, so a sheet can be compared directly with the rows that were appended.
 * Expected names and times assume UTC, so UseUtc has to run before a log formats a time.
 */
#include "log_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& base) {
    const std::string root = base.empty() ? fs::temp_directory_path().string() : base;
    std::string pattern = root + "/loadpanel-log-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed under " + root);
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal is dropped instead of thrown out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

loadpanel::log::WorkbookLogOptions FallingBackTo(const TempFolder& documents) {
    loadpanel::log::WorkbookLogOptions options;
    options.fallbackFolder = documents.path();
    return options;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != ".filler") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void UseUtc() {
    // The setting is process-wide and is inherited by children forked later; tzset makes the C
    // library read it again.
    setenv("TZ", "UTC0", 1);
    tzset();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link whose target is gone counts as missing.
    return ::stat(path.c_str(), &info) == 0;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

loadpanel::log::LogRowTexts SampleRow(int i) {
    // SampleRow(7) holds "12.07V", "0.17Ω" and "7mAh"; the texts repeat after 1000 rows, so row
    // 1007 differs from row 7 only in its number and time.
    const std::string n = std::to_string(i % 1000);
    return loadpanel::log::MakeLogRowTexts("1.234A", "12.0" + n + "V", "14.80W", "31℃", "0.1" + n + "Ω", n + "mAh",
                                           "4.562Wh", "01", "02", "03");
}

std::vector<std::string> ExpectedCells(int number, const std::string& time, const loadpanel::log::LogRowTexts& row) {
    std::vector<std::string> cells{"n:" + std::to_string(number), "s:" + time};
    for (const std::string& text : row.cells) {
        cells.push_back("s:" + text);
    }
    return cells;
}

std::vector<std::vector<std::string>> Fields(const std::vector<loadpanel::log::JournalRecord>& records) {
    std::vector<std::vector<std::string>> fields;
    for (const auto& record : records) {
        fields.push_back(record.fields);
    }
    return fields;
}

std::vector<std::string> WorkbooksOf(const std::vector<loadpanel::log::RecoveredJournal>& journals) {
    std::vector<std::string> workbooks;
    for (const auto& journal : journals) {
        workbooks.insert(workbooks.end(), journal.workbooks.begin(), journal.workbooks.end());
    }
    return workbooks;
}

std::vector<std::string> ExpectedHeader() {
    return {"s:序号", "s:时间", "s:电流", "s:电压", "s:功率", "s:温度", "s:内阻", "s:容量", "s:能量", "s:放电时间"};
}
