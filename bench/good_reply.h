#pragma once

#include "modbus.h"
#include "registers.h"
#include "transcript.h"

#include <cstdint>
#include <string>
#include <vector>

// The transcript of a full read-block reply from slave 1 with a correct CRC, as the benchmarks judge it.
inline std::string GoodReply() {
    std::vector<std::uint8_t> bytes = {1, loadpanel::protocol::kReadHoldingRegisters,
                                       2 * loadpanel::protocol::kReadBlockRegisters};
    for (int i = 0; i < loadpanel::protocol::kReadBlockRegisters; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i));
        bytes.push_back(static_cast<std::uint8_t>(200 + i));
    }
    loadpanel::protocol::AppendCrc(bytes);
    return loadpanel::protocol::TranscriptOf(bytes);
}
