#pragma once

#include "modbus.h"
#include "registers.h"
#include "transcript.h"

#include <cstdint>
#include <string>
#include <vector>

// The transcript of a full read-block reply from slave 1 with a correct CRC, as the benchmarks judge it.
inline std::string GoodReply() {
    std::vector<std::uint8_t> bytes = {1, 0x03, 36};
    for (int i = 0; i < kReadBlockRegisters; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(static_cast<std::uint8_t>(200 + i));
    }
    const std::uint16_t crc = Crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    return TranscriptOf(bytes);
}
