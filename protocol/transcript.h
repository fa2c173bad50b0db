#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A hex transcript holds one fixed-width group per byte: two uppercase hex digits and a space.
// Because the groups are fixed-width, appending piece by piece gives the same text as converting at once.
constexpr std::size_t kTranscriptGroupWidth = 3;

// Appends the groups of data[0..length) to text.
void AppendTranscript(std::string& text, const std::uint8_t* data, std::size_t length);

// The transcript of a whole frame.
std::string TranscriptOf(const std::vector<std::uint8_t>& bytes);

// Reads a transcript back into bytes. Returns false, leaving bytes in an unspecified state, when the text
// is not made of well-formed groups.
bool ParseTranscript(const std::string& text, std::vector<std::uint8_t>& bytes);
