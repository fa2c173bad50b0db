#pragma once
// The journal's CSV: RFC 4180 fields, CRLF line ends, UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

// Appends one field, quoted when it holds a quote, comma, line break or an edge space (Excel would trim it).
void AppendCsvField(std::string& out, std::string_view field);

// Splits journal text into records. A last record without its line end is left out: that is the row a crash
// cut short. A leading UTF-8 byte-order mark is skipped.
std::vector<std::vector<std::string>> DecodeCsvRecords(std::string_view text);

} // namespace loadpanel::log
