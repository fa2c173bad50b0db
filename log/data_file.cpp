/*
 * Turns measurements into rows of a numeric CSV file and writes them through a CsvJournal, which
 * holds the descriptor and keeps refused rows in memory. DataFile::Create opens the journal and
 * appends the header; each Append then checks the event word, formats the reading with
 * DataRowFields and adds the event as the last column. Decimals are placed in the digits of
 * integers, so no floating-point rounding comes in. DataFileHeader and DataRowFields must keep the
 * same column order.
 */
#include "data_file.h"

#include "csv_journal.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace loadpanel::log {

namespace {

constexpr CsvStyle kDataStyle{false, "\n"};

// value / 10^decimals with exactly that many decimals, without the C library's locale.
std::string Fixed(std::int64_t value, int decimals) {
    std::string text = std::to_string(value < 0 ? -value : value);
    if (decimals > 0) {
        if (text.size() <= static_cast<std::size_t>(decimals)) {
            // Pads to one digit before the point: 5 with 3 decimals becomes "0005", then "0.005".
            text.insert(0, static_cast<std::size_t>(decimals) + 1 - text.size(), '0');
        }
        text.insert(text.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return value < 0 ? "-" + text : text;
}

} // namespace

const std::array<std::string_view, kDataColumns>& DataFileHeader() {
    static constexpr std::array<std::string_view, kDataColumns> header{
        "time",      "elapsed_s",       "current_a",     "voltage_v",        "power_w", "capacity_ah",
        "energy_wh", "resistance_mohm", "temperature_c", "discharge_time_s", "status",  "output",
        "event"};
    return header;
}

std::string DataFilePath(const std::string& folder, const std::string& logFileName) {
    return (std::filesystem::path(folder) / (logFileName + ".data.csv")).string();
}

std::string FormatDataTime(std::int64_t ms) {
    // Rounds down for times before 1970 too, so millis stays within 0 to 999: -1 gives second -1
    // and 999 ms, where plain division would give 0 and -1.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int millis = static_cast<int>(ms - static_cast<std::int64_t>(seconds) * 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Minutes east of UTC. The sign is printed on its own, so -12600 seconds gives -210 and then
    // "-03:30".
    const int offset = static_cast<int>(local.tm_gmtoff / 60) % (24 * 60);
    const int offsetAbs = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                  offset < 0 ? '-' : '+', offsetAbs / 60, offsetAbs % 60);
    return text;
}

namespace {

// "step_start:3", "step_end:3": a program's step, counted from 1.
bool IsStepWord(std::string_view word) {
    for (const std::string_view prefix : {std::string_view("step_start:"), std::string_view("step_end:")}) {
        if (word.substr(0, prefix.size()) == prefix && word.size() > prefix.size()) {
            const std::string_view number = word.substr(prefix.size());
            // No leading zero, so "step_end:0" and "step_end:03" are refused; a bare "step_end:"
            // has already failed the length test.
            return number.front() != '0' &&
                   std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
        }
    }
    return false;
}

bool IsOneEventWord(std::string_view word) {
    const auto words = protocol::EventWords();
    return word == "test_start" || word == "test_stop" || IsStepWord(word) ||
           std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

bool IsDataEventWord(std::string_view word) {
    // Several events of one row are joined by single spaces.
    while (true) {
        const std::size_t space = word.find(' ');
        // Without a space, substr takes the whole rest. "test_start step_start:1" passes as two
        // words, checked one per turn.
        if (!IsOneEventWord(word.substr(0, space))) {
            return false;
        }
        if (space == std::string_view::npos) {
            return true;
        }
        word.remove_prefix(space + 1);
    }
}

std::unique_ptr<DataFile> DataFile::Create(const std::string& path, std::int64_t beganMs, bool syncEachRow,
                                           std::string& error) {
    CsvJournal::CreateError why = CsvJournal::CreateError::None;
    std::unique_ptr<CsvJournal> file = CsvJournal::Create(path, syncEachRow, why, error, kDataStyle);
    if (!file) {
        return nullptr;
    }
    const auto& header = DataFileHeader();
    // A header the disk refuses waits in the journal and goes out ahead of the first row, so
    // creation still succeeds; ok() is false until then.
    file->Append(std::vector<std::string_view>(header.begin(), header.end()));
    return std::unique_ptr<DataFile>(new DataFile(std::move(file), beganMs));
}

DataFile::DataFile(std::unique_ptr<CsvJournal> file, std::int64_t beganMs)
    : file_(std::move(file)), beganMs_(beganMs) {}

// Defined here because the header only declares CsvJournal, and unique_ptr needs the complete type
// to delete it.
DataFile::~DataFile() = default;

bool DataFile::Append(const protocol::Measurement& m, std::string_view event) {
    if (!event.empty() && !IsDataEventWord(event)) {
        throw std::invalid_argument("not a data-file event word: " + std::string(event));
    }
    const auto fields = DataRowFields(m, beganMs_);
    // Views into `fields`, which lives until the call returns; the journal copies the text into
    // its own buffer.
    std::vector<std::string_view> row(fields.begin(), fields.end());
    row.push_back(event);
    return file_->Append(row);
}

// The decimals turn the stored units into the header's: 1500 mA with 3 gives "1.500" A, and 1234
// steps of 10 mV with 2 give "12.34" V.
std::array<std::string, kDataColumns - 1> DataRowFields(const protocol::Measurement& m, std::int64_t beganMs) {
    return {
        FormatDataTime(m.acceptedMs),
        Fixed(m.acceptedMs - beganMs, 3),
        Fixed(m.currentMa, 3),
        Fixed(m.voltage10mV, 2),
        Fixed(m.powerMw, 3),
        Fixed(m.capacityMah, 3),
        Fixed(m.energyMwh, 3),
        std::to_string(m.resistanceMohm),
        std::to_string(m.temperatureC),
        std::to_string(m.dischargeSeconds),
        std::to_string(m.status),
        m.outputOn ? "1" : "0",
    };
}

bool DataFile::ok() const {
    return file_->ok();
}

const std::string& DataFile::path() const {
    return file_->path();
}

} // namespace loadpanel::log
