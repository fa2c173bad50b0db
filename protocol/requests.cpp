/*
 * Builds the request frames for the module, CRC included. Each one is filled into a fixed buffer,
 * with words stored high byte first through PutWord, and handed to AppendCrc16 with the index of
 * its last filled byte. Values that do not fit a word, or for the output switch a byte, throw
 * std::out_of_range, so no frame is returned for them.
 */
#include "requests.h"

#include "registers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace loadpanel::protocol {

namespace {

void PutWord(RequestBuffer& buffer, std::size_t at, std::int32_t value) {
    const WordBytes bytes = SplitWord(value);
    buffer[at] = bytes.high;
    buffer[at + 1] = bytes.low;
}

// Address, function, a register and one word: a read's count or a single write's value.
Frame SixByteRequest(std::uint8_t address, FunctionCode function, Register reg, std::int32_t word) {
    RequestBuffer buffer{};
    buffer[0] = address;
    buffer[1] = function;
    PutWord(buffer, 2, reg);
    PutWord(buffer, 4, word);
    return AppendCrc16(buffer, 5);
}

} // namespace

std::int32_t RoundHalfEven(double value) {
    // NaN would slip past the range test below, as its comparisons are false, and the cast would
    // be undefined.
    if (!std::isfinite(value)) {
        throw std::out_of_range("RoundHalfEven: not a finite number");
    }
    double whole = std::floor(value);
    const double fraction = value - whole;
    // Floor keeps the fraction from 0 up to 1 for negatives too: -2.5 gives -3 and 0.5, and as -3
    // is odd the result is -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    // Tested after rounding, because 2147483647.5 only leaves the range when it is rounded up.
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
    // Accepts 0..65535: 1500 splits into 5 and 220, 65536 fails on its high part 256 and -1 on its
    // low part -1.
    return WordBytes{CheckedByte(value / 256), CheckedByte(value % 256)};
}

Frame ReadBlockRequest(std::uint8_t slaveId) {
    return SixByteRequest(slaveId, kReadHoldingRegisters, RegCurrent, kReadBlockRegisters);
}

Frame OutputSwitchRequest(std::uint8_t slaveId, std::int16_t powerState) {
    return SixByteRequest(slaveId, kWriteSingleRegister, RegOutput, CheckedByte(powerState));
}

Frame DataClearRequest(std::uint8_t slaveId) {
    return SixByteRequest(slaveId, kWriteSingleRegister, RegClear, 1);
}

Frame AddressChangeRequest(std::uint8_t newAddress) {
    return SixByteRequest(kBroadcastAddress, kWriteSingleRegister, RegModuleAddress, newAddress);
}

Frame PresetBlockWrite(std::uint8_t slaveId, double setCurrent, double setVoltage, double setPower,
                       std::int16_t baudIndex, std::int16_t powerState) {
    RequestBuffer buffer{};
    buffer[0] = slaveId;
    buffer[1] = kWriteMultipleRegisters;
    PutWord(buffer, 2, kPresetBlockFirst);
    PutWord(buffer, 4, kPresetBlockRegisters);
    buffer[6] = 2 * kPresetBlockRegisters; // byte count
    PutWord(buffer, 7, RoundHalfEven(setCurrent));
    PutWord(buffer, 9, RoundHalfEven(setVoltage));
    PutWord(buffer, 11, RoundHalfEven(setPower));
    PutWord(buffer, 13, baudIndex);
    PutWord(buffer, 15, powerState);
    // Bytes 0 to 16 are filled: a 7-byte header and five words.
    return AppendCrc16(buffer, 16);
}

Frame PresetBlockWrite(std::uint8_t slaveId, const Presets& presets, std::int16_t baudIndex, std::int16_t powerState) {
    return PresetBlockWrite(slaveId, presets.setCurrentMa, presets.cutoff10mV, presets.powerLimit10mW, baudIndex,
                            powerState);
}

} // namespace loadpanel::protocol
