#pragma once
// The numeric data file beside a workbook, <workbook name>.data.csv: one row for every accepted reading while a
// log records, as numbers in their units, for the chart, the test run, loadctl and anyone's scripts. It is
// written as the journal is (one write a row, synced), so a crash loses at most the last reading, and it is
// kept after the save. One data file serves a whole log: it goes on through the workbook rollover in the file
// named after the log's first workbook.

#include "measurement.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace loadpanel::log {

class CsvJournal;

inline constexpr std::size_t kDataColumns = 13;
// The header line, exactly; scripts rely on it.
const std::array<std::string_view, kDataColumns>& DataFileHeader();

// "<folder>/<logFileName>.data.csv".
std::string DataFilePath(const std::string& folder, const std::string& logFileName);

// ISO 8601 in local time with its offset, to the millisecond: "2026-01-05T17:07:03.250+08:00".
std::string FormatDataTime(std::int64_t ms);

// A row's fields before its event column: time, elapsed_s counted from `beganMs`, then the numbers.
std::array<std::string, kDataColumns - 1> DataRowFields(const protocol::Measurement& m, std::int64_t beganMs);

// The words a row's event column may hold besides empty: the reading's own (protocol::EventWords), the test
// run's "test_start" and "test_stop", and a program's "step_start:N" and "step_end:N"; several joined by spaces.
bool IsDataEventWord(std::string_view word);

class DataFile {
public:
    // Creates `path` as a new regular file (never one that exists, nor through a link) and writes the header.
    // `beganMs` is when the log began; elapsed_s counts from it. nullptr with `error` set when refused.
    static std::unique_ptr<DataFile> Create(const std::string& path, std::int64_t beganMs, bool syncEachRow,
                                            std::string& error);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // One row in one write, synced; false when the disk refused it, and the row then waits in memory to go
    // first with the next one (ok() is false while one waits). `event` is empty or a word IsDataEventWord
    // accepts; anything else is a programming error and throws.
    bool Append(const protocol::Measurement& m, std::string_view event);

    bool ok() const;
    const std::string& path() const;

private:
    DataFile(std::unique_ptr<CsvJournal> file, std::int64_t beganMs);

    std::unique_ptr<CsvJournal> file_;
    std::int64_t beganMs_;
};

} // namespace loadpanel::log
