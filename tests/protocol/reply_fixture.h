#pragma once

#include "modbus.h"
#include "registers.h"
#include "transcript.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace loadpanel::protocol {

using RegisterBlock = std::array<std::uint16_t, kReadBlockRegisters>;

// The bytes a module sends for a read of the whole block, with a correct CRC.
inline std::vector<std::uint8_t> ReadBlockReplyBytes(std::uint8_t slave, const RegisterBlock& registers) {
    std::vector<std::uint8_t> bytes = {slave, kReadHoldingRegisters, 2 * kReadBlockRegisters};
    for (std::uint16_t value : registers) {
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    AppendCrc(bytes);
    return bytes;
}

inline std::string ReadBlockReply(std::uint8_t slave, const RegisterBlock& registers) {
    return TranscriptOf(ReadBlockReplyBytes(slave, registers));
}

} // namespace loadpanel::protocol
