/*
 * Computes, appends and checks the CRC that closes a Modbus RTU frame. Crc16 does the arithmetic
 * through a table built at compile time; AppendCrc and CrcMatches share its low-byte-first order,
 * so a frame built here passes the check.
 */
#include "modbus.h"

#include <stdexcept>

namespace loadpanel::protocol {

namespace {

// One table lookup per byte instead of eight shifts; built from the same reflected polynomial.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
        }
        table[byte] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

} // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    unsigned crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        // The low byte of the CRC mixed with the data byte picks the entry, which stands for eight
        // single-bit steps.
        crc = (crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFFU];
    }
    return static_cast<std::uint16_t>(crc);
}

void AppendCrc(std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = Crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

Frame WithCrc(Frame bytes) {
    AppendCrc(bytes);
    return bytes;
}

bool CrcMatches(const std::uint8_t* data, std::size_t length) {
    // Guards the subtraction below, which would wrap round for a shorter length.
    if (length < 2) {
        return false;
    }
    const std::uint16_t crc = Crc16(data, length - 2);
    return data[length - 2] == (crc & 0xFFU) && data[length - 1] == (crc >> 8);
}

Frame AppendCrc16(const RequestBuffer& buffer, std::uint8_t n) {
    // n is the last index, not a count: 16 is the highest accepted and gives 17 bytes plus the
    // CRC, 19 in all.
    if (n >= buffer.size()) {
        throw std::out_of_range("AppendCrc16: last index beyond the request buffer");
    }
    const std::size_t count = static_cast<std::size_t>(n) + 1;
    Frame frame;
    // Room for the CRC is reserved up front, so appending it does not reallocate.
    frame.reserve(count + 2);
    frame.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    AppendCrc(frame);
    return frame;
}

} // namespace loadpanel::protocol
