#pragma once

#include "modbus.h"
#include "transcript.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Bytes from text like "01 03 00 0D": a transcript without its last space, since test tables read better in
// the line's own notation.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
    const std::string transcript = text + " ";
    std::vector<std::uint8_t> bytes(transcript.size() / loadpanel::protocol::kTranscriptGroupWidth);
    if (!loadpanel::protocol::ParseTranscript(transcript, bytes.data(), bytes.size())) {
        throw std::invalid_argument("not hex groups: " + text);
    }
    return bytes;
}

inline std::vector<std::uint8_t> HexWithCrc(const std::string& text) {
    return loadpanel::protocol::WithCrc(Hex(text));
}
