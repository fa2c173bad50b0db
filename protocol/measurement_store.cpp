/*
 * Appends readings to fixed-size blocks and records a mark for each reading that brings events.
 * Both lookups are binary searches, one over the marks by index and one over the readings by time.
 */
#include "measurement_store.h"

#include <algorithm>

namespace loadpanel::protocol {

MeasurementEvents MeasurementStore::Append(const Measurement& m) {
    // Must come before the new reading is stored, while back() is still the previous one.
    const MeasurementEvents events = EventsBetween(empty() ? nullptr : &back(), m);
    // True for the first reading and whenever the last block is full: reading 4096 opens the
    // second block at slot 0.
    if (size_ % kBlockSize == 0) {
        blocks_.push_back(std::make_unique<Measurement[]>(kBlockSize));
    }
    blocks_.back()[size_ % kBlockSize] = m;
    if (events != kEventNone) {
        // size_ is still the index of the new reading here, so marks stay sorted as FirstMarkFrom
        // needs.
        marks_.push_back({size_, events});
    }
    ++size_;
    return events;
}

std::size_t MeasurementStore::FirstMarkFrom(std::size_t index) const {
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), index,
                                     [](const Mark& mark, std::size_t i) { return mark.index < i; });
    return static_cast<std::size_t>(it - marks_.begin());
}

std::size_t MeasurementStore::LowerBound(std::int64_t ms) const {
    std::size_t low = 0;
    std::size_t high = size_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if ((*this)[middle].acceptedMs < ms) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

std::size_t MeasurementStore::MemoryBytes() const {
    return blocks_.size() * kBlockSize * sizeof(Measurement) + blocks_.capacity() * sizeof(blocks_[0]) +
           marks_.capacity() * sizeof(Mark);
}

} // namespace loadpanel::protocol
