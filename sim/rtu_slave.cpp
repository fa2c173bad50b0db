/*
 * Decodes a Modbus RTU request, carries it out on the module model and builds the reply frame.
 * Handle checks length, CRC and address, strips the frame down to its PDU (function code and data)
 * and passes that to the method for its function. Those methods return a reply PDU, either data,
 * an echo or an exception, and Handle adds address and CRC or drops the reply for a broadcast. An
 * empty vector means that nothing goes on the line.
 */
#include "rtu_slave.h"

#include "modbus.h"

#include <stdexcept>

namespace loadpanel::sim {

namespace {

using protocol::kBroadcastAddress;
using protocol::kExceptionFlag;
using protocol::kIllegalDataAddress;
using protocol::kIllegalDataValue;
using protocol::kIllegalFunction;
using protocol::kReadHoldingRegisters;
using protocol::kWriteMultipleRegisters;
using protocol::kWriteSingleRegister;

constexpr int kFirstPresetRegister = protocol::RegSetCurrent;
constexpr int kLastPresetRegister = protocol::RegOutput;
// A frame that passes this check leaves a PDU of at least one byte, so reading pdu[0] is valid
// everywhere below.
constexpr std::size_t kMinFrame = 4; // address, function, CRC

// Modbus sends the high byte first: 0x01 0x2C gives 300. The caller must have checked that at + 1
// is within the vector.
int WordAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (bytes[at] << 8) | bytes[at + 1];
}

void PushWord(std::vector<std::uint8_t>& bytes, int word) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

// In Modbus a refused request returns its function code with the top bit set, so function 3 comes
// back as 0x83, followed by the code.
std::vector<std::uint8_t> Exception(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | kExceptionFlag), code};
}

// Meant for refusals: Ok would come out as an illegal value, so callers test for it first.
std::uint8_t ExceptionFor(WriteResult result) {
    return result == WriteResult::IllegalAddress ? kIllegalDataAddress : kIllegalDataValue;
}

// Appends the CRC to address + pdu.
std::vector<std::uint8_t> RtuFrame(std::uint8_t address, const std::vector<std::uint8_t>& pdu) {
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(address);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    protocol::AppendCrc(frame);
    return frame;
}

} // namespace

// The address goes through SetAddress as well, so that the broadcast address is refused here too.
RtuSlave::RtuSlave(ModuleModel& model, std::uint8_t address) : model_(model), address_(address) {
    SetAddress(address);
}

void RtuSlave::SetAddress(std::uint8_t address) {
    if (address == kBroadcastAddress) {
        throw std::invalid_argument("a module cannot take the broadcast address");
    }
    address_ = address;
}

std::vector<std::uint8_t> RtuSlave::Handle(const std::vector<std::uint8_t>& frame, std::uint8_t forcedException) {
    if (frame.size() < kMinFrame || !protocol::CrcMatches(frame.data(), frame.size())) {
        return {};
    }
    const std::uint8_t address = frame[0];
    if (address != address_ && address != kBroadcastAddress) {
        return {};
    }
    const std::vector<std::uint8_t> pdu(frame.begin() + 1, frame.end() - 2);
    const std::uint8_t function = pdu[0];
    const bool broadcast = address == kBroadcastAddress;
    // The one broadcast that gets a reply. The size of 5 is function, register and value, and it
    // is tested before WordAt reads the register.
    const bool addressChange = broadcast && function == kWriteSingleRegister && pdu.size() == 5 &&
                               WordAt(pdu, 1) == protocol::RegModuleAddress;
    // Decided before the dispatch, so a forced exception leaves the model and the module address
    // unchanged even when the request is a write.
    if (forcedException != 0) {
        return broadcast && !addressChange ? std::vector<std::uint8_t>{}
                                           : RtuFrame(address, Exception(function, forcedException));
    }
    if (broadcast && function == kReadHoldingRegisters) {
        return {}; // a read to everyone cannot be answered by anyone
    }

    std::vector<std::uint8_t> reply;
    switch (function) {
    case kReadHoldingRegisters:
        reply = ReadRegisters(pdu);
        break;
    case kWriteSingleRegister:
        reply = WriteRegister(pdu);
        break;
    case kWriteMultipleRegisters:
        reply = WriteRegisters(pdu);
        break;
    default:
        reply = Exception(function, kIllegalFunction);
        break;
    }
    // The request has been carried out by now; only its reply is dropped, including an exception.
    if (broadcast && !addressChange) {
        return {};
    }
    // The reply carries the address from the request, not address_, which WriteRegister may just
    // have changed: a module moved from 1 to 5 still answers this request as 1.
    return RtuFrame(address, reply);
}

std::vector<std::uint8_t> RtuSlave::ReadRegisters(const std::vector<std::uint8_t>& pdu) {
    if (pdu.size() != 5) {
        return Exception(pdu[0], kIllegalDataValue);
    }
    const int start = WordAt(pdu, 1);
    const int count = WordAt(pdu, 3);
    if (count < 1 || count > 125) {
        return Exception(pdu[0], kIllegalDataValue);
    }
    // The sum is computed as int, so a start near 65535 cannot wrap round and pass as a low
    // register.
    if (start + count > protocol::kReadBlockRegisters) {
        return Exception(pdu[0], kIllegalDataAddress);
    }
    std::vector<std::uint8_t> reply{pdu[0], static_cast<std::uint8_t>(count * 2)};
    for (int reg = start; reg < start + count; ++reg) {
        PushWord(reply, model_.Read(reg));
    }
    return reply;
}

std::vector<std::uint8_t> RtuSlave::WriteRegister(const std::vector<std::uint8_t>& pdu) {
    if (pdu.size() != 5) {
        return Exception(pdu[0], kIllegalDataValue);
    }
    const int reg = WordAt(pdu, 1);
    const auto value = static_cast<std::uint16_t>(WordAt(pdu, 3));
    // Handled here because the model does not own the address. Values above 0xFF are refused, as
    // the cast to one byte would otherwise turn 0x0105 into address 5.
    if (reg == protocol::RegModuleAddress) {
        // Register 0 reads as the current but a write of it gives the module a new address.
        if (value == kBroadcastAddress || value > 0xFF) {
            return Exception(pdu[0], kIllegalDataValue);
        }
        SetAddress(static_cast<std::uint8_t>(value));
        return pdu;
    }
    const WriteResult result = model_.Write(reg, value);
    return result == WriteResult::Ok ? pdu : Exception(pdu[0], ExceptionFor(result));
}

std::vector<std::uint8_t> RtuSlave::WriteRegisters(const std::vector<std::uint8_t>& pdu) {
    if (pdu.size() < 6) {
        return Exception(pdu[0], kIllegalDataValue);
    }
    const int start = WordAt(pdu, 1);
    const int count = WordAt(pdu, 3);
    const std::size_t bytes = pdu[5];
    // All lengths must agree before any value is read: a count of 2 needs a byte count of 4 and a
    // PDU of 10 bytes. Otherwise the loops below could read past its end.
    if (count < 1 || count > 123 || bytes != static_cast<std::size_t>(count) * 2 || pdu.size() != 6 + bytes) {
        return Exception(pdu[0], kIllegalDataValue);
    }
    if (start < kFirstPresetRegister || start + count - 1 > kLastPresetRegister) {
        return Exception(pdu[0], kIllegalDataAddress);
    }
    // All or nothing: every value is checked before the first one is stored.
    for (int i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint16_t>(WordAt(pdu, 6 + 2 * static_cast<std::size_t>(i)));
        const WriteResult result = model_.CheckWrite(start + i, value);
        if (result != WriteResult::Ok) {
            return Exception(pdu[0], ExceptionFor(result));
        }
    }
    // The results need no look, since each value has passed CheckWrite.
    for (int i = 0; i < count; ++i) {
        model_.Write(start + i, static_cast<std::uint16_t>(WordAt(pdu, 6 + 2 * static_cast<std::size_t>(i))));
    }
    // The reply repeats function, start and count, which are the first five bytes of the request.
    return {pdu.begin(), pdu.begin() + 5};
}

} // namespace loadpanel::sim
