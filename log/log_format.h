#pragma once
// Texts of a log that do not come from the display: the header, the time cell and the file name.

#include <array>
#include <ctime>
#include <string>

namespace loadpanel::log {

inline constexpr int kLogColumns = 10;
// The row counter that ends a workbook: data rows 2..65534 fill it, then the next one begins.
inline constexpr int kLogRowLimit = 65535;

const std::array<std::string, kLogColumns>& LogHeader();

// "yyyy-mm-dd hh时:mm分:ss秒" in local time (column 2).
std::string FormatLogTime(std::time_t when);

// "yyyy-mm-dd_hh时mm分ss秒" in local time, without folder or extension.
std::string FormatLogFileName(std::time_t when);

// True for a name FormatLogFileName makes, optionally followed by "_2", "_3", ...
bool IsLogFileName(const std::string& name);

// `base` for n == 1, else "base_n": the name a log or its workbook takes when the ones before it are in use.
std::string NumberedName(const std::string& base, int n);

} // namespace loadpanel::log
