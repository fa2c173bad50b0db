#pragma once
// Every accepted reading of a run, in the order accepted, with the events between neighbours. The session feeds
// it; the chart, the data file and the test run read it. Readings are kept in fixed blocks, so growing never
// copies what is held: a 50-hour run (360,000 readings) costs its 40 bytes a reading and no more.

#include "measurement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace loadpanel::protocol {

class MeasurementStore {
public:
    // A reading whose events (EventsBetween it and the one before) are not none.
    struct Mark {
        std::size_t index;
        MeasurementEvents events;
    };

    MeasurementStore() = default;
    MeasurementStore(const MeasurementStore&) = delete;
    MeasurementStore& operator=(const MeasurementStore&) = delete;

    // Keeps `m` and returns the events between the last reading and it.
    MeasurementEvents Append(const Measurement& m);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Measurement& operator[](std::size_t index) const { return blocks_[index / kBlockSize][index % kBlockSize]; }
    const Measurement& back() const { return (*this)[size_ - 1]; }

    // In index order.
    const std::vector<Mark>& Marks() const { return marks_; }
    // The first mark at or after `index`.
    std::size_t FirstMarkFrom(std::size_t index) const;

    // The first reading accepted at or after `ms` (size() when none). Readings are in the order accepted, so
    // this is a binary search; a clock set back makes it approximate, never wrong about the bounds.
    std::size_t LowerBound(std::int64_t ms) const;

    // Bytes held, for the benchmarks.
    std::size_t MemoryBytes() const;

private:
    static constexpr std::size_t kBlockSize = 4096;

    std::vector<std::unique_ptr<Measurement[]>> blocks_;
    std::size_t size_ = 0;
    std::vector<Mark> marks_;
};

} // namespace loadpanel::protocol
