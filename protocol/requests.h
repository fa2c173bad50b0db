#pragma once

#include "modbus.h"
#include "preset_limits.h"

#include <cstdint>

namespace loadpanel::protocol {

// The five requests the panel sends. Presets arrive already scaled to register units
// (mA, 10 mV, 10 mW); BaudIndex is the device baud code 0..5, PowerState 1 on and 0 off.

Frame ReadBlockRequest(std::uint8_t slaveId);
Frame OutputSwitchRequest(std::uint8_t slaveId, std::int16_t powerState);
Frame DataClearRequest(std::uint8_t slaveId);
// Always sent to the broadcast address 0, whatever module is selected.
Frame AddressChangeRequest(std::uint8_t newAddress);
Frame PresetBlockWrite(std::uint8_t slaveId, double setCurrent, double setVoltage, double setPower,
                       std::int16_t baudIndex, std::int16_t powerState);
Frame PresetBlockWrite(std::uint8_t slaveId, const Presets& presets, std::int16_t baudIndex, std::int16_t powerState);

// Rounds to the nearest integer, ties to even (2.5 -> 2, 3.5 -> 4). Throws std::out_of_range past 32 bits.
std::int32_t RoundHalfEven(double value);

// A byte that must lie in 0..255; anything else is a caller's fault and throws std::out_of_range.
std::uint8_t CheckedByte(std::int32_t value);

// High byte (truncating division) and low byte (remainder with the dividend's sign) of a word.
struct WordBytes {
    std::uint8_t high;
    std::uint8_t low;
};
WordBytes SplitWord(std::int32_t value);

} // namespace loadpanel::protocol
