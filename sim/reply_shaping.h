#pragma once

#include "faults.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

namespace loadpanel::sim {

// One write on the line: the bytes go out after the given pause.
struct ReplyPiece {
    std::chrono::milliseconds pauseBefore{0};
    std::vector<std::uint8_t> bytes;
};

// Bytes the noise faults put on the line.
inline constexpr std::array<std::uint8_t, 3> kNoiseBytes = {0x00, 0xFF, 0x5A};
inline constexpr std::array<std::uint8_t, 2> kStrayBytes = {0xFF, 0x00};

// Turns a reply frame into what goes on the line under the given faults: nothing for noReply, a changed
// address or CRC, stray bytes ahead, pieces with gaps. Delays before the first piece are the caller's.
std::vector<ReplyPiece> ShapeReply(std::vector<std::uint8_t> reply, const Faults& faults);

} // namespace loadpanel::sim
