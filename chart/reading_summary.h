#pragma once
// A pyramid of min/max summaries over the kept readings, so that a line over any range is drawn from about as
// many summaries as it has pixel columns, whatever the run's length. A first-level block covers 16 readings, each
// level above 4 blocks of the one below. A block tells, for voltage, current, power and temperature, which
// reading is the lowest and which the highest (the first of equals, as the thinning keeps them), and whether time
// and capacity never fall inside it. A block is written once, when its last reading arrives: appending costs the
// work of one reading, and a merge a fourth as often each level up.
//
//   ReadingSummary summary(store);
//   summary.CatchUp();            // after readings were appended to the store
//
// Plain C++, as the thinning it serves.

#include "measurement_store.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace loadpanel::chart {

class ReadingSummary {
public:
    static constexpr std::size_t kLines = 4; // voltage, current, power, temperature
    static constexpr std::size_t kFirstBlock = 16;
    static constexpr std::size_t kFanout = 4;

    enum Rises : std::uint8_t { kTimeRises = 1, kCapacityRises = 2 };

    struct Block {
        std::array<std::uint32_t, kLines> low;  // index of the lowest reading of each line
        std::array<std::uint32_t, kLines> high; // and of the highest
        std::int64_t firstMs = 0, lastMs = 0;   // the first and the last reading's, so a walk reads no reading to
        std::uint32_t firstCapacity = 0, lastCapacity = 0; // see whether a block falls in one column
        std::uint8_t rises = 0;                            // Rises bits that hold inside the block
    };

    explicit ReadingSummary(const protocol::MeasurementStore& store);
    ReadingSummary(const ReadingSummary&) = delete;
    ReadingSummary& operator=(const ReadingSummary&) = delete;

    // Takes in the readings the store gained since the last call.
    void CatchUp();

    const protocol::MeasurementStore& store() const { return store_; }
    std::size_t levels() const { return levels_.size(); }
    // Readings a block of `level` covers: 16 × 4^level.
    static std::size_t BlockSize(std::size_t level) { return kFirstBlock << (2 * level); }
    // The whole blocks of `level`; block k covers readings [k × BlockSize, (k + 1) × BlockSize).
    std::size_t blocks(std::size_t level) const { return levels_[level].count; }
    const Block& block(std::size_t level, std::size_t k) const { return levels_[level].chunks[k / kChunk][k % kChunk]; }

    // Which line of a block holds `field` (one of Measurement's voltage10mV, currentMa, powerMw, temperatureC), or
    // -1 for none.
    static int LineOf(std::uint16_t protocol::Measurement::*field);
    static const std::array<std::uint16_t protocol::Measurement::*, kLines>& Fields();

    // Bytes held, for the benchmarks.
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t kChunk = 256; // blocks are kept in fixed chunks, so growing copies nothing

    struct Level {
        std::vector<std::unique_ptr<Block[]>> chunks;
        std::size_t count = 0;
    };
    // The block being filled on a level, with the values of its extremes so a merge reads no reading again.
    struct Open {
        Block block;
        std::array<std::uint16_t, kLines> lowValue{}, highValue{};
        std::size_t count = 0;
    };

    void Take(std::size_t index, const protocol::Measurement& m);
    void Close(std::size_t level);

    const protocol::MeasurementStore& store_;
    std::vector<Level> levels_;
    std::vector<Open> open_;
    std::size_t seen_ = 0;
};

} // namespace loadpanel::chart
