/*
 * Formats local times for log rows and file names, and recognises such names again. The pattern in
 * IsLogFileName has to follow FormatLogFileName and the suffix from NumberedName.
 */
#include "log_format.h"

#include <regex>
#include <stdexcept>

namespace loadpanel::log {

namespace {

std::string FormatLocal(std::time_t when, const char* pattern) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        throw std::invalid_argument("time out of range");
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    // strftime returns 0 when the text does not fit, and the buffer is then not usable.
    if (length == 0) {
        throw std::invalid_argument("time out of range");
    }
    return std::string(text, length);
}

} // namespace

const std::array<std::string, kLogColumns>& LogHeader() {
    static const std::array<std::string, kLogColumns> header{"序号", "时间", "电流", "电压", "功率",
                                                             "温度", "内阻", "容量", "能量", "放电时间"};
    return header;
}

std::string FormatLogTime(std::time_t when) {
    return FormatLocal(when, "%Y-%m-%d %H时:%M分:%S秒");
}

std::string FormatLogFileName(std::time_t when) {
    return FormatLocal(when, "%Y-%m-%d_%H时%M分%S秒");
}

bool IsLogFileName(const std::string& name) {
    // Checks the shape only, not whether the date exists; a suffix such as "_2" is allowed, "_0"
    // or "_02" is not.
    static const std::regex pattern(R"(\d{4}-\d{2}-\d{2}_\d{2}时\d{2}分\d{2}秒(_[1-9]\d*)?)");
    return std::regex_match(name, pattern);
}

std::string NumberedName(const std::string& base, int n) {
    return n == 1 ? base : base + "_" + std::to_string(n);
}

} // namespace loadpanel::log
