#include "log_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& base) {
    const std::string root = base.empty() ? fs::temp_directory_path().string() : base;
    std::string pattern = root + "/loadpanel-log-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed under " + root);
    }
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void UseUtc() {
    setenv("TZ", "UTC0", 1);
    tzset();
}

bool FileExists(const std::string& path) {
    struct stat info {};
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

std::vector<std::string> ExpectedHeader() {
    return {"s:序号", "s:时间", "s:电流", "s:电压", "s:功率", "s:温度", "s:内阻", "s:容量", "s:能量", "s:放电时间"};
}
