#include "decimation.h"
#include "reading_summary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace loadpanel::chart {
namespace {

using protocol::Measurement;
using protocol::MeasurementStore;

constexpr std::int64_t kStart = 1'700'000'000'000;

std::uint32_t Noise(std::size_t i, int bits) {
    return static_cast<std::uint32_t>(i * 2654435761u) >> (32 - bits);
}

// A run with what breaks a line or a block: noise with plateaus of equal values, a spike, gaps, a clock set
// back, a clear of the counters and output switched off and on.
void FillRun(MeasurementStore& store, std::size_t count) {
    std::int64_t t = kStart;
    std::uint32_t capacity = 0;
    for (std::size_t i = 0; i < count; ++i) {
        t += 500;
        if (i % 1777 == 1000) {
            t += 9000; // a gap
        }
        if (i == 2345) {
            t -= 60'000; // the clock set back
        }
        capacity = i == 3000 ? 0 : capacity + 1; // cleared
        Measurement m;
        m.acceptedMs = t;
        m.voltage10mV = static_cast<std::uint16_t>(1200 - i / 100 + (i % 300 < 40 ? 0 : Noise(i, 5)));
        m.currentMa = static_cast<std::uint16_t>(i == 4321 ? 9000 : 2000 + Noise(i * 3, 3));
        m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 20);
        m.temperatureC = static_cast<std::uint16_t>(30 + i / 900);
        m.capacityMah = capacity;
        m.outputOn = i % 2500 != 2499;
        store.Append(m);
    }
}

std::vector<DecimationView> Views(const MeasurementStore& s) {
    const double first = static_cast<double>(s[0].acceptedMs);
    const double last = static_cast<double>(s.back().acceptedMs);
    const auto gap = protocol::kEventGap;
    std::vector<DecimationView> views;
    for (Quantity y : {Quantity::Voltage, Quantity::Current, Quantity::Power, Quantity::Temperature}) {
        for (int columns : {7, 97, 850, 5000}) {
            views.push_back({Quantity::Time, y, first, last, columns, gap});
            views.push_back(
                {Quantity::Time, y, first + (last - first) * 0.3, first + (last - first) * 0.55, columns, gap});
        }
    }
    for (int columns : {13, 640}) {
        views.push_back({Quantity::Capacity, Quantity::Voltage, 0.0, 4.0, columns, gap | protocol::kEventClear});
        views.push_back({Quantity::Capacity, Quantity::Voltage, 0.5, 1.5, columns, gap | protocol::kEventClear});
    }
    return views;
}

void ExpectSame(const std::vector<Point>& got, const std::vector<Point>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].x, want[k].x) << what << " point " << k;
        ASSERT_TRUE(got[k].y == want[k].y || (IsBreak(got[k]) && IsBreak(want[k]))) << what << " point " << k;
    }
}

// Every block says what its readings say: the first lowest and highest of each line, and whether time and
// capacity never fall in it.
TEST(ReadingSummaryTest, EveryBlockHoldsTheExtremesOfItsReadings) {
    MeasurementStore store;
    FillRun(store, 6000);
    ReadingSummary summary(store);
    ASSERT_GE(summary.levels(), 3u);
    const auto& fields = ReadingSummary::Fields();
    for (std::size_t level = 0; level < summary.levels(); ++level) {
        const std::size_t size = ReadingSummary::BlockSize(level);
        ASSERT_EQ(summary.blocks(level), store.size() / size) << "level " << level;
        for (std::size_t k = 0; k < summary.blocks(level); ++k) {
            const ReadingSummary::Block& block = summary.block(level, k);
            for (std::size_t line = 0; line < ReadingSummary::kLines; ++line) {
                std::size_t low = k * size, high = k * size;
                for (std::size_t i = k * size; i < (k + 1) * size; ++i) {
                    low = store[i].*fields[line] < store[low].*fields[line] ? i : low;
                    high = store[i].*fields[line] > store[high].*fields[line] ? i : high;
                }
                ASSERT_EQ(block.low[line], low) << "level " << level << " block " << k << " line " << line;
                ASSERT_EQ(block.high[line], high) << "level " << level << " block " << k << " line " << line;
            }
            bool timeRises = true, capacityRises = true;
            for (std::size_t i = k * size + 1; i < (k + 1) * size; ++i) {
                timeRises = timeRises && store[i].acceptedMs >= store[i - 1].acceptedMs;
                capacityRises = capacityRises && store[i].capacityMah >= store[i - 1].capacityMah;
            }
            EXPECT_EQ((block.rises & ReadingSummary::kTimeRises) != 0, timeRises) << level << " " << k;
            EXPECT_EQ((block.rises & ReadingSummary::kCapacityRises) != 0, capacityRises) << level << " " << k;
        }
    }
}

// Drawn from the summary, every line is the one every reading gives.
TEST(ReadingSummaryTest, ALineFromTheSummaryIsTheLineFromEveryReading) {
    MeasurementStore store;
    FillRun(store, 6000);
    ReadingSummary summary(store);
    for (const DecimationView& view : Views(store)) {
        ExpectSame(Decimate(summary, view), Decimate(store, view), "whole run");
    }
}

// Fed a few readings at a time, as the live chart is, with the summary caught up in between.
TEST(ReadingSummaryTest, ALiveLineFromTheSummaryMatchesEveryReadingsLine) {
    MeasurementStore all;
    FillRun(all, 5000);
    MeasurementStore store;
    ReadingSummary summary(store);
    store.Append(all[0]);
    summary.CatchUp();
    std::vector<Decimation> lines;
    for (const DecimationView& view : Views(all)) {
        lines.emplace_back(view);
    }
    for (std::size_t i = 1; i < all.size(); ++i) {
        store.Append(all[i]);
        if (i % 37 != 0 && i + 1 != all.size()) {
            continue;
        }
        summary.CatchUp();
        for (Decimation& line : lines) {
            line.Update(summary);
        }
        if (i % (37 * 20) == 0 || i + 1 == all.size()) {
            for (const Decimation& line : lines) {
                ExpectSame(line.points(), Decimate(store, line.view()), "live");
            }
        }
    }
}

// The cost of a line follows its columns: a range of a million readings reads a few hundred summaries a column at
// most, not the readings.
TEST(ReadingSummaryTest, ALongRunIsMostlyReadFromBlocks) {
    MeasurementStore store;
    Measurement m;
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        m.acceptedMs = kStart + static_cast<std::int64_t>(i) * 500;
        m.voltage10mV = static_cast<std::uint16_t>(1200 + Noise(i, 5));
        store.Append(m);
    }
    ReadingSummary summary(store);
    EXPECT_LT(static_cast<double>(summary.MemoryBytes()) / static_cast<double>(store.size()), 4.0);
    const DecimationView view{Quantity::Time,
                              Quantity::Voltage,
                              static_cast<double>(store[0].acceptedMs),
                              static_cast<double>(store.back().acceptedMs),
                              850,
                              protocol::kEventGap};
    ExpectSame(Decimate(summary, view), Decimate(store, view), "a million readings");
}

} // namespace
} // namespace loadpanel::chart
