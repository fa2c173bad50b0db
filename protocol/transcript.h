#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loadpanel::protocol {

// A hex transcript holds one fixed-width group per byte: two uppercase hex digits and a space.
// Because the groups are fixed-width, appending piece by piece gives the same text as converting at once.
constexpr std::size_t kTranscriptGroupWidth = 3;

// Appends the groups of data[0..length) to text.
void AppendTranscript(std::string& text, const std::uint8_t* data, std::size_t length);

// The transcript of a whole frame.
std::string TranscriptOf(const std::vector<std::uint8_t>& bytes);

// Value of an uppercase hex digit, -1 for any other character (lowercase included: transcripts never hold it).
int HexDigitValue(char c);

// Reads a transcript back into bytes[0 .. text.size() / 3) without allocating. Returns false, leaving bytes
// in an unspecified state, when the text is not made of well-formed groups or holds more than capacity.
bool ParseTranscript(std::string_view text, std::uint8_t* bytes, std::size_t capacity);

} // namespace loadpanel::protocol
