#include "transcript.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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

bool ParseTranscript(const std::string& text, std::vector<std::uint8_t>& bytes) {
    if (text.size() % kTranscriptGroupWidth != 0) {
        return false;
    }
    bytes.resize(text.size() / kTranscriptGroupWidth);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t at = i * kTranscriptGroupWidth;
        const int high = HexValue(text[at]);
        const int low = HexValue(text[at + 1]);
        if (high < 0 || low < 0 || text[at + 2] != ' ') {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}
