#include "reply_shaping.h"

#include "modbus.h"

#include <algorithm>

namespace loadpanel::sim {

std::vector<ReplyPiece> ShapeReply(std::vector<std::uint8_t> reply, const Faults& faults) {
    if (faults.noReply || reply.size() < 3) {
        return {};
    }
    if (faults.wrongAddress) {
        // Another module's address, with a CRC that fits it, so only the address gives it away.
        reply.resize(reply.size() - 2);
        reply[0] = static_cast<std::uint8_t>(reply[0] == 0xFF ? 1 : reply[0] + 1);
        protocol::AppendCrc(reply);
    }
    if (faults.corruptCrc) {
        reply.back() = static_cast<std::uint8_t>(reply.back() ^ 0xFF);
    }

    std::vector<ReplyPiece> pieces;
    if (faults.noise) {
        pieces.push_back({std::chrono::milliseconds(0), {kNoiseBytes.begin(), kNoiseBytes.end()}});
    }
    const std::size_t count =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(faults.splitPieces, 1)), 1, reply.size());
    // Pieces as even as they can be, the longer ones first.
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = reply.size() / count + (i < reply.size() % count ? 1 : 0);
        const auto pause = std::chrono::milliseconds(i == 0 ? 0 : std::max(faults.splitGapMs, 0));
        pieces.push_back(
            {pause, std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(start),
                                              reply.begin() + static_cast<std::ptrdiff_t>(start + length))});
        start += length;
    }
    return pieces;
}

} // namespace loadpanel::sim
