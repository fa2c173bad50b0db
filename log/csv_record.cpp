#include "csv_record.h"

namespace loadpanel::log {

namespace {

// A record the journal wrote spans one line, or a few when a field holds line breaks; anything longer is damage
// (a stray quote swallowing the lines after it), and is read line by line instead.
constexpr std::size_t kRecordLineLimit = 16;
constexpr std::size_t kRecordByteLimit = 1 << 17;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x01 && c < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0; // NUL (it would end the cell's text), a stray continuation byte or an invalid lead
    }
    if (i + length > text.size()) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) {
            return 0;
        }
    }
    return length;
}

// Replaces what is not UTF-8 (and NUL) with U+FFFD; true when anything was replaced.
bool MakeUtf8(std::string& field) {
    std::size_t i = 0;
    while (i < field.size()) {
        const std::size_t length = SequenceLength(field, i);
        if (length == 0) {
            break;
        }
        i += length;
    }
    if (i == field.size()) {
        return false;
    }
    std::string fixed = field.substr(0, i);
    while (i < field.size()) {
        const std::size_t length = SequenceLength(field, i);
        if (length == 0) {
            fixed.append(kReplacement);
            ++i;
        } else {
            fixed.append(field, i, length);
            i += length;
        }
    }
    field = std::move(fixed);
    return true;
}

bool IsLineEnd(std::string_view text, std::size_t i) {
    return text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
}

// Past the line end at i.
std::size_t SkipLineEnd(std::string_view text, std::size_t i) {
    return text[i] == '\r' ? i + 2 : i + 1;
}

// Parses one record at `at` exactly as AppendCsvField writes them: quotes only around a whole field, a doubled
// quote inside. Sets `next` past its line end. False on anything else, or when it ends without a line end.
bool ParseStrict(std::string_view text, std::size_t at, JournalRecord& record, std::size_t& next) {
    record = JournalRecord();
    std::string field;
    std::size_t lines = 0;
    std::size_t i = at;
    const std::size_t limit = std::min(text.size(), at + kRecordByteLimit);
    for (;;) {
        if (i < limit && text[i] == '"') {
            for (++i;; ++i) {
                if (i >= limit) {
                    return false;
                }
                if (text[i] == '"') {
                    if (i + 1 < limit && text[i + 1] == '"') {
                        field.push_back('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n' && ++lines > kRecordLineLimit) {
                    return false;
                }
                field.push_back(text[i]);
            }
        } else {
            while (i < limit && text[i] != ',' && text[i] != '"' && !IsLineEnd(text, i)) {
                field.push_back(text[i++]);
            }
        }
        if (i >= limit || text[i] == '"') {
            return false; // cut short, or a quote inside a field
        }
        record.fields.push_back(std::move(field));
        field.clear();
        if (text[i] == ',') {
            ++i;
            continue;
        }
        if (!IsLineEnd(text, i)) {
            return false; // text after a closing quote
        }
        next = SkipLineEnd(text, i);
        return true;
    }
}

// Reads one damaged line as well as it can: fields split at commas, a quote around a field dropped, doubled
// quotes made single, any other quote kept as it is.
JournalRecord ParseLenient(std::string_view line) {
    JournalRecord record;
    record.repaired = true;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        bool quoted = end < line.size() && line[end] == '"';
        if (quoted) {
            // A quoted field runs to its closing quote, commas and all; unclosed, it runs to the end of the line.
            for (++end; end < line.size(); ++end) {
                if (line[end] == '"' && (end + 1 == line.size() || line[end + 1] != '"')) {
                    break;
                }
                if (line[end] == '"') {
                    ++end;
                }
            }
            end = line.find(',', std::min(end, line.size()));
        } else {
            end = line.find(',', start);
        }
        std::string_view raw = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (quoted) {
            raw.remove_prefix(1);
            if (!raw.empty() && raw.back() == '"') {
                raw.remove_suffix(1);
            }
        }
        std::string field;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            field.push_back(raw[k]);
            if (quoted && raw[k] == '"' && k + 1 < raw.size() && raw[k + 1] == '"') {
                ++k;
            }
        }
        record.fields.push_back(std::move(field));
        if (end == std::string_view::npos) {
            return record;
        }
        start = end + 1;
    }
}

} // namespace

void AppendCsvField(std::string& out, std::string_view field) {
    const bool quote = field.find_first_of("\",\r\n") != std::string_view::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

void AppendCsvRecord(std::string& out, const std::vector<std::string_view>& fields, std::string_view lineEnd) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        AppendCsvField(out, fields[i]);
    }
    out.append(lineEnd);
}

std::vector<JournalRecord> DecodeJournal(std::string_view text) {
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<JournalRecord> records;
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsLineEnd(text, at)) {
            at = SkipLineEnd(text, at);
            continue;
        }
        JournalRecord record;
        std::size_t next = 0;
        if (!ParseStrict(text, at, record, next)) {
            std::size_t end = text.find('\n', at);
            end = end == std::string_view::npos ? text.size() : end;
            std::string_view line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            record = ParseLenient(line);
            next = end == text.size() ? end : end + 1;
        }
        for (std::string& field : record.fields) {
            record.repaired = MakeUtf8(field) || record.repaired;
        }
        records.push_back(std::move(record));
        at = next;
    }
    return records;
}

} // namespace loadpanel::log
