/*
 * Turns accepted readings into the text of the table, CSV and JSON outputs. ModuleReadingOf
 * gathers what the row functions need, and the table and CSV functions return lines without a line
 * break. A header and its rows must get the same withTime or withAddress, or the columns no longer
 * match. All rows of one output need the same beganMs for their elapsed times to be comparable.
 */
#include "reading_output.h"

#include "data_file.h"
#include "preset_limits.h"
#include "reading_json.h"
#include "registers.h"
#include "text_column.h"

#include <cstdio>
#include <ctime>

namespace loadpanel::cli {

namespace {

// `ms` counts from the epoch. Whole seconds give the local time and the rest the decimals: 61250
// splits into 61 s and `.250`.
std::string TimeOfDay(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

// In the order of TableHeader's cells, each width including the gap after the text. A new column
// needs an entry here, a cell in TableHeader and TableRow, and the count of 11 raised.
constexpr std::size_t kWidths[] = {8, 9, 8, 9, 10, 10, 8, 6, 10, 7, 6};

// An empty `time` drops the time column; 13 is the 12 characters of TimeOfDay and one space. The
// last cell is not padded, so it adds no trailing spaces.
std::string Line(const std::string (&cells)[11], const std::string& time) {
    std::string line = time.empty() ? std::string() : Padded(time, 13);
    for (std::size_t i = 0; i < 11; ++i) {
        line += i + 1 < 11 ? Padded(cells[i], kWidths[i]) : cells[i];
    }
    return line;
}

} // namespace

ModuleReading ModuleReadingOf(const session::AcceptedReading& taken) {
    ModuleReading r;
    r.address = taken.address;
    r.reading = taken.reading;
    r.measurement = taken.measurement;
    r.event = protocol::PrimaryEventWord(taken.events);
    return r;
}

std::string TableHeader(bool withTime) {
    const std::string cells[11] = {"address", "current", "voltage",   "power",  "capacity", "energy",
                                   "resist.", "temp",    "discharge", "status", "output"};
    return Line(cells, withTime ? "time" : "");
}

std::string TableRow(const ModuleReading& r, bool withTime) {
    const auto& ai = r.reading.aiShow;
    const auto& t = r.reading.dischargeTime;
    const protocol::Measurement& m = r.measurement;
    // The unit at the end of each shown text, one character for the first three and two for the
    // next two, is cut and set again after a space: `1.250A` becomes `1.250 A`.
    const std::string cells[11] = {std::to_string(r.address),
                                   ai[0].substr(0, ai[0].size() - 1) + " A",
                                   ai[1].substr(0, ai[1].size() - 1) + " V",
                                   ai[2].substr(0, ai[2].size() - 1) + " W",
                                   ai[3].substr(0, ai[3].size() - 2) + " Ah",
                                   ai[4].substr(0, ai[4].size() - 2) + " Wh",
                                   std::to_string(m.resistanceMohm) + " m\u03a9",
                                   std::to_string(m.temperatureC) + " \u2103",
                                   t[0] + ":" + t[1] + ":" + t[2],
                                   protocol::ProtectionWord(m.status),
                                   m.outputOn ? "on" : "off"};
    return Line(cells, withTime ? TimeOfDay(m.acceptedMs) : "");
}

std::string CsvHeader(bool withAddress) {
    std::string line;
    for (std::string_view name : log::DataFileHeader()) {
        line += (line.empty() ? "" : ",") + std::string(name);
    }
    return withAddress ? line + ",address" : line;
}

std::string CsvRow(const ModuleReading& r, std::int64_t beganMs, bool withAddress) {
    std::string line;
    for (const std::string& field : log::DataRowFields(r.measurement, beganMs)) {
        line += field + ",";
    }
    // Written even when empty, so that an address after it stays in its own column.
    line += r.event;
    return withAddress ? line + "," + std::to_string(r.address) : line;
}

std::string JsonObject(const ModuleReading& r, std::int64_t beganMs) {
    schema::ReadingContext context;
    context.beganMs = beganMs;
    context.event = r.event;
    // The presets and the baud code come from the reading's raw registers, the figures from its
    // measurement.
    return schema::Compact(schema::ReadingJson(r.address, r.measurement, protocol::PresetsOf(r.reading.registers),
                                               r.reading.registers[protocol::RegBaudCode], context));
}

} // namespace loadpanel::cli
