#include "requests.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

Frame SixByteRequest(std::uint8_t address, std::uint8_t function, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                     std::uint8_t b5) {
    RequestBuffer buffer{};
    buffer[0] = address;
    buffer[1] = function;
    buffer[2] = b2;
    buffer[3] = b3;
    buffer[4] = b4;
    buffer[5] = b5;
    return AppendCrc16(buffer, 5);
}

void PutWord(RequestBuffer& buffer, std::size_t at, std::int32_t value) {
    const WordBytes bytes = SplitWord(value);
    buffer[at] = bytes.high;
    buffer[at + 1] = bytes.low;
}

} // namespace

std::int32_t RoundHalfEven(double value) {
    if (!std::isfinite(value)) {
        throw std::out_of_range("RoundHalfEven: not a finite number");
    }
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    if (whole < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw std::out_of_range("RoundHalfEven: beyond 32 bits");
    }
    return static_cast<std::int32_t>(whole);
}

std::uint8_t CheckedByte(std::int32_t value) {
    if (value < 0 || value > 255) {
        throw std::out_of_range("CheckedByte: value outside 0..255");
    }
    return static_cast<std::uint8_t>(value);
}

WordBytes SplitWord(std::int32_t value) {
    return WordBytes{CheckedByte(value / 256), CheckedByte(value % 256)};
}

Frame ReadBlockRequest(std::uint8_t slaveId) {
    return SixByteRequest(slaveId, 0x03, 0x00, 0x00, 0x00, 0x12);
}

Frame OutputSwitchRequest(std::uint8_t slaveId, std::int16_t powerState) {
    return SixByteRequest(slaveId, 0x06, 0x00, 0x11, 0x00, CheckedByte(powerState));
}

Frame DataClearRequest(std::uint8_t slaveId) {
    return SixByteRequest(slaveId, 0x06, 0x00, 0x12, 0x00, 0x01);
}

Frame AddressChangeRequest(std::uint8_t newAddress) {
    return SixByteRequest(0x00, 0x06, 0x00, 0x00, 0x00, newAddress);
}

Frame PresetBlockWrite(std::uint8_t slaveId, double setCurrent, double setVoltage, double setPower,
                       std::int16_t baudIndex, std::int16_t powerState) {
    RequestBuffer buffer{};
    buffer[0] = slaveId;
    buffer[1] = 0x10;
    buffer[2] = 0x00;
    buffer[3] = 0x0D;
    buffer[4] = 0x00;
    buffer[5] = 0x05;
    buffer[6] = 0x0A;
    PutWord(buffer, 7, RoundHalfEven(setCurrent));
    PutWord(buffer, 9, RoundHalfEven(setVoltage));
    PutWord(buffer, 11, RoundHalfEven(setPower));
    PutWord(buffer, 13, baudIndex);
    PutWord(buffer, 15, powerState);
    return AppendCrc16(buffer, 16);
}
