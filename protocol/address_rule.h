#pragma once
// Module addresses, by use. The window takes any byte as it always has; a tool that names one module takes
// 1..255, the addresses the window's lists offer and the address change can give; 0 is the broadcast address,
// which every module takes and none answers for.

#include "modbus.h"

#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::protocol {

struct AddressRange {
    int lowest;
    int highest;
};

// kBroadcastAddress (modbus.h) is 0.
constexpr AddressRange kWindowAddressRange{0, 255}; // the window's Slave ID and new address: any byte
constexpr AddressRange kModuleAddressRange{1, 255}; // one module: loadctl, the simulator, the broker's topics

bool InRange(const AddressRange& range, long value);

// "1 .. 255", for messages.
std::string RangeText(const AddressRange& range);

// The address a text names within range: decimal digits only, at most three; nothing otherwise.
std::optional<std::uint8_t> AddressIn(const AddressRange& range, const std::string& digits);

} // namespace loadpanel::protocol
