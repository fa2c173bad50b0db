#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Significant bytes of a request; the longest request (the preset block write) uses indexes 0..16.
using RequestBuffer = std::array<std::uint8_t, 17>;
using Frame = std::vector<std::uint8_t>;

// CRC-16/MODBUS over a run of bytes: reflected polynomial 0xA001, start 0xFFFF, no final XOR.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

// Copies buffer[0..n] into a new frame of n + 3 bytes and appends the CRC. Modbus RTU sends the CRC
// low byte first, unlike every other 16-bit field on the wire, so it is stored that way here.
Frame AppendCrc16(const RequestBuffer& buffer, std::uint8_t n);
