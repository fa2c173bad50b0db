/*
 * Converts bytes to hex transcript text and back, three characters per byte. Writing uses a digit
 * string and reading a lookup table built at compile time. Reading is strict: a lowercase digit, a
 * missing space or a cut-off group makes ParseTranscript fail.
 */
#include "transcript.h"

#include <array>

namespace loadpanel::protocol {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A table keeps the per-digit cost to one load; the reply check runs this on every poll.
constexpr std::array<std::int8_t, 256> MakeHexTable() {
    std::array<std::int8_t, 256> table{};
    // Zero would make each stray character read as the digit 0, so the table starts out as -1.
    for (auto& entry : table) {
        entry = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> kHexTable = MakeHexTable();

} // namespace

void AppendTranscript(std::string& text, const std::uint8_t* data, std::size_t length) {
    std::size_t at = text.size();
    text.resize(at + length * kTranscriptGroupWidth);
    for (std::size_t i = 0; i < length; ++i) {
        text[at++] = kHexDigits[data[i] >> 4];
        text[at++] = kHexDigits[data[i] & 0x0F];
        text[at++] = ' ';
    }
}

std::string TranscriptOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    AppendTranscript(text, bytes.data(), bytes.size());
    return text;
}

int HexDigitValue(char c) {
    // A plain char may be negative, so it is made unsigned before it indexes the table.
    return kHexTable[static_cast<unsigned char>(c)];
}

bool ParseTranscript(std::string_view text, std::uint8_t* bytes, std::size_t capacity) {
    if (text.size() % kTranscriptGroupWidth != 0 || text.size() / kTranscriptGroupWidth > capacity) {
        return false;
    }
    const std::size_t count = text.size() / kTranscriptGroupWidth;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kTranscriptGroupWidth;
        const int high = HexDigitValue(text[at]);
        const int low = HexDigitValue(text[at + 1]);
        // The last group needs its space too; 2A and a space give 2 * 16 + 10 = 42.
        if (high < 0 || low < 0 || text[at + 2] != ' ') {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

} // namespace loadpanel::protocol
