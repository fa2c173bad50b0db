#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loadpanel::protocol {

// Significant bytes of a request; the longest request (the preset block write) uses indexes 0..16.
using RequestBuffer = std::array<std::uint8_t, 17>;
using Frame = std::vector<std::uint8_t>;

// The Modbus function codes this module speaks.
enum FunctionCode : std::uint8_t {
    kReadHoldingRegisters = 0x03,
    kWriteSingleRegister = 0x06,
    kWriteMultipleRegisters = 0x10,
};

// Set in the function code of a reply that carries an exception code instead of data.
constexpr std::uint8_t kExceptionFlag = 0x80;

// Modbus exception codes this module answers with.
enum ExceptionCode : std::uint8_t {
    kIllegalFunction = 1,
    kIllegalDataAddress = 2,
    kIllegalDataValue = 3,
};

// Every module carries out a request sent here; only the address change is answered.
constexpr std::uint8_t kBroadcastAddress = 0;

// CRC-16/MODBUS over a run of bytes: reflected polynomial 0xA001, start 0xFFFF, no final XOR.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

// Appends the CRC of the bytes so far. Modbus RTU sends the CRC low byte first, unlike every other 16-bit
// field on the wire, so it is stored that way here.
void AppendCrc(std::vector<std::uint8_t>& bytes);

// The bytes with their CRC appended.
Frame WithCrc(Frame bytes);

// True when the last two of length bytes are the CRC of the ones before them.
bool CrcMatches(const std::uint8_t* data, std::size_t length);

// Copies buffer[0..n] into a new frame of n + 3 bytes and appends the CRC.
Frame AppendCrc16(const RequestBuffer& buffer, std::uint8_t n);

} // namespace loadpanel::protocol
