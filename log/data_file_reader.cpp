/*
 * Turns the text of a data file back into measurements and refuses the whole file at the first bad
 * line. ReadDataFile checks the path and loads the bytes; ParseDataFile cuts them into lines,
 * compares the first with the header and passes the fields of the others to ParseRow, which relies
 * on the small number and time parsers. Rows gather in a local list that reaches the caller only
 * after the last complete line has passed.
 */
#include "data_file_reader.h"

#include "data_file.h"

#include <QCoreApplication>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/stat.h>

namespace loadpanel::log {

namespace {

// A translated text with its arguments (line numbers, column names, a path), filled in one pass.
std::string Filled(const QString& text, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    // The arguments go in together, so a path that itself contains "%2" is not filled in a second
    // time.
    return text.arg(QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)).toStdString();
}

std::string NotAHeader() {
    return QCoreApplication::translate("loadpanel::log", "不是本程序的数据文件：第 1 行不是数据文件的表头。")
        .toStdString();
}

// A decimal number with at most `decimals` decimals, as whole units of 10^-decimals.
bool ParseFixed(std::string_view text, int decimals, std::uint64_t limit, std::uint64_t& value) {
    // Integer arithmetic throughout, so no rounding: "1.25" with 3 decimals gives whole 1 and
    // fraction 25, padded to 250, and 1 * 1000 + 250 = 1250.
    std::uint64_t whole = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, whole);
    if (error != std::errc() || next == text.data() || whole > limit) {
        return false;
    }
    std::uint64_t fraction = 0;
    int digits = 0;
    if (next != end) {
        // A point needs a digit on both sides: "5." fails here, ".5" already failed above for want
        // of a whole part.
        if (*next != '.' || next + 1 == end) {
            return false;
        }
        for (const char* p = next + 1; p != end; ++p) {
            // With `decimals` 0 the first digit after a point is already one too many, so "3.0" is
            // refused.
            if (*p < '0' || *p > '9' || ++digits > decimals) {
                return false;
            }
            fraction = fraction * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    for (; digits < decimals; ++digits) {
        fraction *= 10;
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    value = whole * scale + fraction;
    // The limit is in scaled units: for 0xFFFF and 3 decimals "65.535" passes and "65.536" does
    // not.
    return value <= limit;
}

// Succeeds only when the number takes up the whole text. `value` may have changed even when the
// result is false, as with "12x".
bool ParseInt(std::string_view text, int& value) {
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && next == text.data() + text.size() && !text.empty();
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. Check with 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

// "yyyy-mm-ddThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)" to ms since the epoch.
bool ParseTime(std::string_view text, std::int64_t& ms) {
    auto field = [&](std::size_t at, std::size_t width, int low, int high, int& out) {
        return at + width <= text.size() && ParseInt(text.substr(at, width), out) && out >= low && out <= high;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test must stay first: it makes the fixed positions below, and text[19] later,
    // valid to read. 20 is the shortest form, ending in "Z". Second 60 is let through for leap
    // seconds and counts as the start of the next minute.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        !field(0, 4, 1970, 9999, year) || !field(5, 2, 1, 12, month) || !field(8, 2, 1, 31, day) ||
        !field(11, 2, 0, 23, hour) || !field(14, 2, 0, 59, minute) || !field(17, 2, 0, 60, second)) {
        return false;
    }
    std::size_t at = 19;
    int millis = 0;
    if (text[at] == '.') {
        // The fraction has exactly three digits, so the zone starts four characters further on.
        if (!field(at + 1, 3, 0, 999, millis)) {
            return false;
        }
        at += 4;
    }
    int offsetMinutes = 0;
    if (text.substr(at) != "Z") {
        int offsetHours = 0;
        int offsetRest = 0;
        // The exact length is tested before the sign and colon are read, so a time that stops
        // before its zone ends here, not past the end of the text.
        if (text.size() != at + 6 || (text[at] != '+' && text[at] != '-') || text[at + 3] != ':' ||
            !field(at + 1, 2, 0, 23, offsetHours) || !field(at + 4, 2, 0, 59, offsetRest)) {
            return false;
        }
        offsetMinutes = (text[at] == '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
    }
    // The offset is subtracted to reach UTC: 1970-01-01T08:00:00+08:00 is 28800 - 480 * 60 = 0.
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                                 static_cast<std::int64_t>(offsetMinutes) * 60;
    ms = seconds * 1000 + millis;
    return true;
}

// Only checks the column; the number is dropped, since a reading's time comes from the first
// column. The minus is taken off first because ParseFixed accepts no sign.
bool ParseElapsed(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1); // the clock was set back during the log
    }
    std::uint64_t ignored = 0;
    return ParseFixed(text, 3, std::numeric_limits<std::int64_t>::max(), ignored);
}

// The fields are views into the caller's text and live no longer than it does. Empty fields are
// kept, so "a,,b" gives three and an empty line gives one. Quotes have no special meaning.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(comma + 1);
    }
}

// Fills `m` from the fields of one row; returns the name of the column at fault, or nullptr.
const char* ParseRow(const std::vector<std::string_view>& f, protocol::Measurement& m) {
    // Needs all kDataColumns fields, which ParseDataFile checks beforehand. The caller builds a
    // std::string from the returned pointer, so the header's names must be zero-terminated.
    constexpr std::uint64_t k16 = 0xFFFF;
    constexpr std::uint64_t k32 = 0xFFFFFFFF;
    std::uint64_t v = 0;
    int number = 0;
    const auto& names = DataFileHeader();
    if (!ParseTime(f[0], m.acceptedMs)) {
        return names[0].data();
    }
    if (!ParseElapsed(f[1])) {
        return names[1].data();
    }
    struct Fixed {
        int decimals;
        std::uint64_t limit;
    };
    // One entry for each column from the third to the eleventh, in the order of the assignments
    // below; changing one list means changing the other. A current of "1.234" becomes 1234, a
    // voltage of "12.34" becomes 1234 units of 10 mV.
    const Fixed fixed[] = {{3, k16}, {2, k16}, {3, k16}, {3, k32}, {3, k32}, {0, k16}, {0, k16}, {0, k32}, {0, k16}};
    std::uint64_t values[9] = {};
    for (std::size_t i = 0; i < 9; ++i) {
        if (!ParseFixed(f[i + 2], fixed[i].decimals, fixed[i].limit, v)) {
            return names[i + 2].data();
        }
        values[i] = v;
    }
    // The casts lose nothing: each value was held to its field's width by the limits above.
    m.currentMa = static_cast<std::uint16_t>(values[0]);
    m.voltage10mV = static_cast<std::uint16_t>(values[1]);
    m.powerMw = static_cast<std::uint16_t>(values[2]);
    m.capacityMah = static_cast<std::uint32_t>(values[3]);
    m.energyMwh = static_cast<std::uint32_t>(values[4]);
    m.resistanceMohm = static_cast<std::uint16_t>(values[5]);
    m.temperatureC = static_cast<std::uint16_t>(values[6]);
    m.dischargeSeconds = static_cast<std::uint32_t>(values[7]);
    m.status = static_cast<std::uint16_t>(values[8]);
    if (!ParseInt(f[11], number) || (number != 0 && number != 1)) {
        return names[11].data();
    }
    m.outputOn = number == 1;
    // An empty event column is normal. A word there must be a known one, but it is not stored in
    // the measurement.
    if (!f[12].empty() && !IsDataEventWord(f[12])) {
        return names[12].data();
    }
    return nullptr;
}

std::string HeaderLine() {
    std::string line;
    for (const std::string_view name : DataFileHeader()) {
        line += line.empty() ? "" : ",";
        line += name;
    }
    return line;
}

} // namespace

bool ParseDataFile(std::string_view text, std::vector<protocol::Measurement>& readings, std::string& error) {
    readings.clear();
    std::vector<protocol::Measurement> parsed;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break; // cut short by a crash: the one reading a crash may lose
        }
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (lineNumber == 1) {
            // Compared whole, so a missing, renamed or reordered column makes the file a foreign
            // one.
            if (line != HeaderLine()) {
                error = NotAHeader();
                return false;
            }
            continue;
        }
        const std::vector<std::string_view> fields = SplitFields(line);
        // Must come before ParseRow, which indexes the fields without checking.
        if (fields.size() != kDataColumns) {
            error =
                Filled(QCoreApplication::translate("loadpanel::log", "数据文件已损坏：第 %1 行有 %2 列，应有 %3 列。"),
                       std::to_string(lineNumber), std::to_string(fields.size()), std::to_string(kDataColumns));
            return false;
        }
        protocol::Measurement m;
        if (const char* column = ParseRow(fields, m)) {
            error = Filled(QCoreApplication::translate("loadpanel::log", "数据文件已损坏：第 %1 行的 %2 不对。"),
                           std::to_string(lineNumber), column);
            return false;
        }
        parsed.push_back(m);
    }
    // No complete line at all: the text is empty, or its first line has no line end. A header
    // alone is valid and gives no readings.
    if (lineNumber == 0) {
        error = NotAHeader();
        return false;
    }
    readings = std::move(parsed);
    return true;
}

bool ReadDataFile(const std::string& path, std::vector<protocol::Measurement>& readings, std::string& error) {
    readings.clear();
    const auto cannot = [&path](const std::string& why) {
        return Filled(QCoreApplication::translate("loadpanel::log", "无法打开数据文件：%1（%2）"), path, why);
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = cannot(std::strerror(errno));
        return false;
    }
    // Tested before opening, because opening a named pipe could wait for a writer and a folder has
    // no text to read.
    if (!S_ISREG(info.st_mode)) {
        error = cannot(QCoreApplication::translate("loadpanel::log", "不是文件").toStdString());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = cannot(std::strerror(errno));
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = cannot(std::strerror(errno));
        return false;
    }
    return ParseDataFile(text, readings, error);
}

} // namespace loadpanel::log
