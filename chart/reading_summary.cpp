/*
 * Builds the pyramid from the bottom up as readings arrive. CatchUp feeds each new reading to the
 * open first-level block; a full block is stored and merged into the open block above, which may
 * fill that one in turn. Only open blocks carry the values of their extremes, so a merge compares
 * those and goes back to no reading. Stored blocks are not changed again, and readings in a block
 * still open are not visible through blocks().
 */
#include "reading_summary.h"

#include <limits>
#include <stdexcept>

namespace loadpanel::chart {

using protocol::Measurement;

// The position in this array is the line number used in low, high, lowValue and highValue, so the
// order must match for Take, Close and LineOf alike.
const std::array<std::uint16_t Measurement::*, ReadingSummary::kLines>& ReadingSummary::Fields() {
    static const std::array<std::uint16_t Measurement::*, kLines> fields = {
        &Measurement::voltage10mV, &Measurement::currentMa, &Measurement::powerMw, &Measurement::temperatureC};
    return fields;
}

int ReadingSummary::LineOf(std::uint16_t Measurement::*field) {
    const auto& fields = Fields();
    for (std::size_t line = 0; line < kLines; ++line) {
        if (fields[line] == field) {
            return static_cast<int>(line);
        }
    }
    return -1;
}

ReadingSummary::ReadingSummary(const protocol::MeasurementStore& store) : store_(store) {
    CatchUp();
}

void ReadingSummary::CatchUp() {
    // Block keeps reading indexes as uint32, and a larger index would wrap silently in Take.
    if (store_.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a summary indexes readings with 32 bits");
    }
    for (; seen_ < store_.size(); ++seen_) {
        Take(seen_, store_[seen_]);
    }
}

void ReadingSummary::Take(std::size_t index, const Measurement& m) {
    if (open_.empty()) {
        open_.emplace_back();
        levels_.emplace_back();
    }
    Open& o = open_[0];
    const auto& fields = Fields();
    const auto at = static_cast<std::uint32_t>(index);
    if (o.count == 0) {
        for (std::size_t line = 0; line < kLines; ++line) {
            o.lowValue[line] = o.highValue[line] = m.*fields[line];
            o.block.low[line] = o.block.high[line] = at;
        }
        // One reading alone cannot fall, so both bits start set and are only ever cleared.
        o.block.rises = kTimeRises | kCapacityRises;
        o.block.firstMs = m.acceptedMs;
        o.block.firstCapacity = m.capacityMah;
    } else {
        // One pass over the reading for every line.
        for (std::size_t line = 0; line < kLines; ++line) {
            const std::uint16_t value = m.*fields[line];
            if (value < o.lowValue[line]) {
                o.lowValue[line] = value;
                o.block.low[line] = at;
            }
            if (value > o.highValue[line]) {
                o.highValue[line] = value;
                o.block.high[line] = at;
            }
        }
        // Equal times keep the bit: never falling is enough, strict rising is not needed.
        if (m.acceptedMs < o.block.lastMs) {
            o.block.rises &= static_cast<std::uint8_t>(~kTimeRises);
        }
        if (m.capacityMah < o.block.lastCapacity) {
            o.block.rises &= static_cast<std::uint8_t>(~kCapacityRises);
        }
    }
    o.block.lastMs = m.acceptedMs;
    o.block.lastCapacity = m.capacityMah;
    if (++o.count == kFirstBlock) {
        Close(0);
    }
}

// Keeps the open block of `level` and merges it into the one above.
void ReadingSummary::Close(std::size_t level) {
    Level& kept = levels_[level];
    // True at 0, 256, 512 and so on, when the last chunk is full or there is none yet.
    if (kept.count % kChunk == 0) {
        kept.chunks.push_back(std::make_unique<Block[]>(kChunk));
    }
    // A copy, not a reference: the emplace_back below may move open_ to new memory.
    const Open child = open_[level];
    kept.chunks.back()[kept.count % kChunk] = child.block;
    ++kept.count;
    // Zeroing the count is enough to reuse the block, since the next reading or child overwrites
    // the rest.
    open_[level].count = 0;

    if (open_.size() == level + 1) {
        open_.emplace_back();
        levels_.emplace_back();
    }
    Open& parent = open_[level + 1];
    if (parent.count == 0) {
        parent = child;
        // The copied count is the child's; the parent's starts at zero and counts children, one
        // being added below.
        parent.count = 0;
    } else {
        for (std::size_t line = 0; line < kLines; ++line) {
            // Strictly: of equals the earlier, which the parent already holds, stays.
            if (child.lowValue[line] < parent.lowValue[line]) {
                parent.lowValue[line] = child.lowValue[line];
                parent.block.low[line] = child.block.low[line];
            }
            if (child.highValue[line] > parent.highValue[line]) {
                parent.highValue[line] = child.highValue[line];
                parent.block.high[line] = child.block.high[line];
            }
        }
        parent.block.rises &= child.block.rises;
        // Both blocks may rise inside and time still fall at the seam between them, so the seam is
        // checked on its own.
        if (child.block.firstMs < parent.block.lastMs) {
            parent.block.rises &= static_cast<std::uint8_t>(~kTimeRises);
        }
        if (child.block.firstCapacity < parent.block.lastCapacity) {
            parent.block.rises &= static_cast<std::uint8_t>(~kCapacityRises);
        }
        parent.block.lastMs = child.block.lastMs;
        parent.block.lastCapacity = child.block.lastCapacity;
    }
    // Four children fill a parent, so reading 64 closes a block on level 1 and reading 256 closes
    // one on levels 1 and 2 in the same call.
    if (++parent.count == kFanout) {
        Close(level + 1);
    }
}

std::size_t ReadingSummary::MemoryBytes() const {
    std::size_t bytes = sizeof(*this) + levels_.capacity() * sizeof(Level) + open_.capacity() * sizeof(Open);
    for (const Level& level : levels_) {
        bytes += level.chunks.capacity() * sizeof(level.chunks[0]) + level.chunks.size() * kChunk * sizeof(Block);
    }
    return bytes;
}

} // namespace loadpanel::chart
