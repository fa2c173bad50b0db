#pragma once

#include "modbus.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Bytes from text like "01 03 00 0D"; test tables read better in the line's own notation.
inline std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in(text);
    std::string group;
    while (in >> group) {
        if (group.size() != 2) {
            throw std::invalid_argument("bad hex group " + group);
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(group, nullptr, 16)));
    }
    return bytes;
}

// The bytes with the Modbus CRC appended, low byte first.
inline std::vector<std::uint8_t> WithCrc(std::vector<std::uint8_t> bytes) {
    const std::uint16_t crc = Crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return bytes;
}

inline std::vector<std::uint8_t> HexWithCrc(const std::string& text) {
    return WithCrc(Hex(text));
}
