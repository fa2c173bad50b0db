// Any bytes as a request to the simulated module: it must never crash, and whatever it answers must be a
// well-formed frame from the address asked for. Most inputs get their CRC fixed up first, or the check
// would turn nearly all of them away before the request is read.
#include "modbus.h"
#include "rtu_slave.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using loadpanel::protocol::AppendCrc;
using loadpanel::protocol::CrcMatches;
using loadpanel::protocol::RegBaudCode;
using loadpanel::protocol::RegOutput;
using loadpanel::protocol::RegSetCurrent;
using loadpanel::sim::ModuleModel;
using loadpanel::sim::RtuSlave;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool fixCrc = (data[0] & 1) == 0;
    std::vector<std::uint8_t> frame(data + 1, data + size);
    if (fixCrc) {
        AppendCrc(frame);
    }
    ModuleModel model;
    RtuSlave slave(model, 1);
    const std::uint8_t forced = static_cast<std::uint8_t>((data[0] >> 1) % 4);
    const std::vector<std::uint8_t> reply = slave.Handle(frame, forced);
    model.Advance(1.0);
    if (reply.empty()) {
        return 0;
    }
    if (reply.size() < 5 || !CrcMatches(reply.data(), reply.size()) || reply[0] != frame[0] ||
        (reply[1] & 0x7F) != (frame[1] & 0x7F)) {
        std::abort();
    }
    const auto regs = model.Registers();
    if (regs[RegOutput] > 1 || regs[RegBaudCode] > 5 || regs[RegSetCurrent] > 5000 || slave.Address() == 0) {
        std::abort();
    }
    return 0;
}
