#pragma once

#include "modbus.h"
#include "module_model.h"

#include <cstdint>
#include <vector>

namespace loadpanel::sim {

// The module's Modbus side: takes one complete request frame and gives the reply frame, or nothing when
// the frame must go unanswered. Functions 3 (registers 0..17), 6 (0..18) and 16 (13..17). A write of
// register 0 sets the module address; sent to the broadcast address it is answered with its echo,
// because the panel waits for that echo. Other broadcasts are carried out without a reply.
class RtuSlave {
public:
    RtuSlave(ModuleModel& model, std::uint8_t address);

    // forcedException 1..3 answers every request meant for this module with that exception instead.
    std::vector<std::uint8_t> Handle(const std::vector<std::uint8_t>& frame, std::uint8_t forcedException = 0);

    std::uint8_t Address() const { return address_; }
    void SetAddress(std::uint8_t address);

private:
    std::vector<std::uint8_t> ReadRegisters(const std::vector<std::uint8_t>& pdu);
    std::vector<std::uint8_t> WriteRegister(const std::vector<std::uint8_t>& pdu);
    std::vector<std::uint8_t> WriteRegisters(const std::vector<std::uint8_t>& pdu);

    ModuleModel& model_;
    std::uint8_t address_;
};

} // namespace loadpanel::sim
