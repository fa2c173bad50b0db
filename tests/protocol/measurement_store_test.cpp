/*
 * Exercises the store that keeps readings in arrival order and notes which of them carry an event.
 * Append compares a new reading with the one before it, returns the events found and adds a mark
 * when there are some. Lookups then work in two index spaces: LowerBound turns a time into a
 * reading index, and FirstMarkFrom turns a reading index into a position among the marks. Both
 * return the number of entries when nothing qualifies. The tests append with rising times.
 */
#include "measurement_store.h"

#include <gtest/gtest.h>

namespace loadpanel::protocol {
namespace {

// The output is on by default, so a run of these readings shows no switching unless a test changes
// the field.
Measurement At(std::int64_t ms, std::uint16_t voltage) {
    Measurement m;
    m.acceptedMs = ms;
    m.voltage10mV = voltage;
    m.outputOn = true;
    return m;
}

TEST(MeasurementStoreTest, KeepsEveryReadingInOrderAcrossBlocks) {
    MeasurementStore store;
    constexpr std::size_t kCount = 10'000; // more than two blocks
    for (std::size_t i = 0; i < kCount; ++i) {
        store.Append(At(static_cast<std::int64_t>(i) * 500, static_cast<std::uint16_t>(i % 4000)));
    }
    ASSERT_EQ(store.size(), kCount);
    // The stride of 997 samples indices 0 to 9970, spread over the whole store. Index 4985, for
    // example, must hold 2492500 ms and voltage 985.
    for (std::size_t i = 0; i < kCount; i += 997) {
        EXPECT_EQ(store[i].acceptedMs, static_cast<std::int64_t>(i) * 500);
        EXPECT_EQ(store[i].voltage10mV, i % 4000);
    }
    EXPECT_EQ(store.back().acceptedMs, static_cast<std::int64_t>(kCount - 1) * 500);
}

TEST(MeasurementStoreTest, MarksTheEventsBetweenNeighbours) {
    MeasurementStore store;
    Measurement first = At(0, 1200);
    first.outputOn = false;
    EXPECT_EQ(store.Append(first), kEventNone);
    EXPECT_EQ(store.Append(At(500, 1200)), kEventOutputOn);
    EXPECT_EQ(store.Append(At(1000, 1190)), kEventNone);
    // 3000 ms have passed since the reading at 1000, which is more than the 2000 ms allowed before
    // a gap is reported.
    EXPECT_EQ(store.Append(At(4000, 1180)), kEventGap);
    // Output and status change in the same reading. The trip explains the switch-off, so it alone
    // is reported.
    Measurement tripped = At(4500, 1170);
    tripped.status = 1;
    tripped.outputOn = false;
    EXPECT_EQ(store.Append(tripped), kEventTripUvlo);

    // Readings without an event leave no mark: five were appended, and those at 1, 3 and 4 are
    // marked.
    const auto& marks = store.Marks();
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(marks[0].index, 1u);
    EXPECT_EQ(marks[0].events, kEventOutputOn);
    EXPECT_EQ(marks[1].index, 3u);
    EXPECT_EQ(marks[1].events, kEventGap);
    EXPECT_EQ(marks[2].index, 4u);
    // The result is a position in marks, not a reading index. From reading 2 the next mark is
    // number 1, which belongs to reading 3. From reading 5 there is none, and the result is 3, the
    // number of marks.
    EXPECT_EQ(store.FirstMarkFrom(0), 0u);
    EXPECT_EQ(store.FirstMarkFrom(2), 1u);
    EXPECT_EQ(store.FirstMarkFrom(4), 2u);
    EXPECT_EQ(store.FirstMarkFrom(5), 3u);
}

TEST(MeasurementStoreTest, FirstMarkReportsAProtectionTheFirstReadingShows) {
    MeasurementStore store;
    Measurement m = At(0, 300);
    m.status = 4;
    // There is no earlier reading to compare with, yet a protection that is already showing still
    // counts as an event.
    EXPECT_EQ(store.Append(m), kEventTripOtp);
    ASSERT_EQ(store.Marks().size(), 1u);
    EXPECT_EQ(store.Marks()[0].index, 0u);
}

TEST(MeasurementStoreTest, LowerBoundFindsTheFirstReadingAtOrAfter) {
    MeasurementStore store;
    // In an empty store the result is 0, which equals the size and means that no reading
    // qualifies.
    EXPECT_EQ(store.LowerBound(0), 0u);
    for (int i = 0; i < 9000; ++i) {
        store.Append(At(1000 + i * 500, 100));
    }
    EXPECT_EQ(store.LowerBound(0), 0u);
    EXPECT_EQ(store.LowerBound(1000), 0u);
    EXPECT_EQ(store.LowerBound(1001), 1u);
    // Reading 4096 was taken at 2049000 ms. An exact hit returns that reading, not the one after
    // it.
    EXPECT_EQ(store.LowerBound(1000 + 4096 * 500), 4096u);
    EXPECT_EQ(store.LowerBound(1000 + 8999 * 500), 8999u);
    // One millisecond after the last reading nothing qualifies, so the result is the size, 9000.
    EXPECT_EQ(store.LowerBound(1001 + 8999 * 500), 9000u);
}

} // namespace
} // namespace loadpanel::protocol
