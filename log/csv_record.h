#pragma once
// The journal's CSV: RFC 4180 fields, CRLF line ends, UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::log {

// Appends one field, quoted when it holds a quote, comma, line break or an edge space (Excel would trim it).
void AppendCsvField(std::string& out, std::string_view field);

// Appends one record: its fields joined by commas, then the line end (CR LF, as Excel writes it).
void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& fields, std::string_view lineEnd = "\r\n");

struct JournalRecord {
    std::vector<std::string> fields;
    // True when the bytes were not as the journal writes them and the fields are a best reading: a stray or
    // unclosed quote, bytes that are not UTF-8 (each became U+FFFD), a record cut short by the end of the file.
    bool repaired = false;
};

// Splits journal text into records, reading every one that can be read. A leading UTF-8 byte-order mark is
// skipped, and so are empty lines. Damage stays within the line it is on: a record that does not parse as the
// journal writes it is read from its own line alone, leniently, and marked repaired.
std::vector<JournalRecord> DecodeJournal(std::string_view text);

} // namespace loadpanel::log
