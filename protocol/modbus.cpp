#include "modbus.h"

#include <stdexcept>

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (carry) {
                crc = static_cast<std::uint16_t>(crc ^ 0xA001U);
            }
        }
    }
    return crc;
}

Frame AppendCrc16(const RequestBuffer& buffer, std::uint8_t n) {
    if (n >= buffer.size()) {
        throw std::out_of_range("AppendCrc16: last index beyond the request buffer");
    }
    const std::size_t count = static_cast<std::size_t>(n) + 1;
    Frame frame(count + 2);
    for (std::size_t i = 0; i < count; ++i) {
        frame[i] = buffer[i];
    }
    const std::uint16_t crc = Crc16(frame.data(), count);
    frame[count] = static_cast<std::uint8_t>(crc & 0xFFU);
    frame[count + 1] = static_cast<std::uint8_t>(crc >> 8);
    return frame;
}
