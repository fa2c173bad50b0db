#pragma once
// Reading a data file back (文件 → 打开数据…, the reference curve, loadctl).

#include "measurement.h"

#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

// Reads a data file this program wrote into `readings`. A file that is not one, or is damaged, gives false and
// `error`, the operator's message naming the line at fault, and leaves `readings` empty: nothing is shown
// half-read. A last line without its line end is the reading a crash cut short and is left out.
bool ReadDataFile(const std::string& path, std::vector<protocol::Measurement>& readings, std::string& error);

// The same for the file's text.
bool ParseDataFile(std::string_view text, std::vector<protocol::Measurement>& readings, std::string& error);

} // namespace loadpanel::log
