#pragma once

#include <string_view>

namespace loadpanel::protocol {

// Holding registers of the load module, by position in the 18-register read block.
enum Register : int {
    RegCurrent = 0,       // mA
    RegModuleAddress = 0, // what a write of register 0 sets: the module's Modbus address
    RegVoltage = 1,       // 10 mV
    RegPower = 2,         // mW
    RegCapacityHigh = 3,  // high word of the 32-bit mAh count
    RegCapacityLow = 4,   // low word, mAh
    RegEnergyHigh = 5,    // high word of the 32-bit mWh count
    RegEnergyLow = 6,     // low word, mWh
    RegResistance = 7,    // battery internal resistance, mOhm
    RegTemperature = 8,   // degrees C
    RegStatus = 9,        // protection: 0 none, 1 UVLO, 2 OPP, 4 OTP
    RegHours = 10,        // discharge time
    RegMinutes = 11,
    RegSeconds = 12,
    RegSetCurrent = 13, // mA; 13..17 are the block the preset write sends
    RegSetVoltage = 14, // cut-off, 10 mV
    RegSetPower = 15,   // power limit, 10 mW (not mW like RegPower)
    RegBaudCode = 16,   // 0..5 for 4800..115200
    RegOutput = 17,     // 1 on, 0 off
    RegClear = 18,      // write-only: 1 clears capacity, energy and time; not in the read block
};

constexpr int kReadBlockRegisters = 18;

// The preset block that one write sends: set current, cut-off, power limit, baud code, output.
constexpr int kPresetBlockFirst = RegSetCurrent;
constexpr int kPresetBlockRegisters = RegOutput - RegSetCurrent + 1;

// Device baud codes, index = code.
constexpr const char* kBaudTexts[] = {"4800", "9600", "19200", "38400", "57600", "115200"};
constexpr int kBaudCodes = 6;

// Index of a baud text in the table, or -1.
int BaudCodeOf(std::string_view text);

} // namespace loadpanel::protocol
