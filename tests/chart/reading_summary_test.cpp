/*
 * Checks the block summary of a store and the lines drawn from it. One test recomputes every block
 * from its readings by brute force; the others decimate through the summary and compare with the
 * store itself. Where few readings share a column the two lines must be identical, and where many
 * do, ExpectThinnedFromBlocks asks for weaker properties: the same number of breaks, points that
 * are real readings or dashes, and the extremes of each column kept close by. A summary must catch
 * up after readings are appended and before a line is updated from it.
 */
#include "decimation.h"
#include "reading_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace loadpanel::chart {
namespace {

using protocol::Measurement;
using protocol::MeasurementStore;

constexpr std::int64_t kStart = 1'700'000'000'000;

// Keeps the top bits of a 32-bit product, so 5 bits give 0 to 31 and 3 bits give 0 to 7. The
// number of bits must be from 1 to 32, as a shift by 32 is undefined.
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
        // In 6000 readings this hits 1000, 2777 and 4554, each arriving 9500 ms after the one
        // before.
        if (i % 1777 == 1000) {
            t += 9000; // a gap
        }
        // Time falls by 59,500 ms here and then rises again, so the same stretch of time is passed
        // twice and the store is not sorted by time.
        if (i == 2345) {
            t -= 60'000; // the clock set back
        }
        capacity = i == 3000 ? 0 : capacity + 1; // cleared
        Measurement m;
        m.acceptedMs = t;
        // For the first 40 of every 300 readings the noise is off and i / 100 does not change, so
        // they are all equal. Such ties show whether the first of several lowest readings is the
        // one kept.
        m.voltage10mV = static_cast<std::uint16_t>(1200 - i / 100 + (i % 300 < 40 ? 0 : Noise(i, 5)));
        m.currentMa = static_cast<std::uint16_t>(i == 4321 ? 9000 : 2000 + Noise(i * 3, 3));
        // Taken from the voltage alone. The largest value, 1231 * 20 = 24,620, fits in 16 bits.
        m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 20);
        m.temperatureC = static_cast<std::uint16_t>(30 + i / 900);
        m.capacityMah = capacity;
        m.outputOn = i % 2500 != 2499;
        store.Append(m);
    }
}

// Takes the range from the store, which must hold at least two different times.
std::vector<DecimationView> Views(const MeasurementStore& s) {
    const double first = static_cast<double>(s[0].acceptedMs);
    const double last = static_cast<double>(s.back().acceptedMs);
    const auto gap = protocol::kEventGap;
    std::vector<DecimationView> views;
    for (Quantity y : {Quantity::Voltage, Quantity::Current, Quantity::Power, Quantity::Temperature}) {
        // For a run of 6000 readings these give about 857, 61, 7 and 1 readings a column, which
        // covers lines drawn from blocks as well as lines drawn from single readings.
        for (int columns : {7, 97, 850, 5000}) {
            views.push_back({Quantity::Time, y, first, last, columns, gap});
            views.push_back(
                {Quantity::Time, y, first + (last - first) * 0.3, first + (last - first) * 0.55, columns, gap});
        }
    }
    // Capacity reaches 3.0 Ah, is cleared and climbs again, so each of these ranges is crossed
    // twice. The wider one ends beyond the data.
    for (int columns : {13, 640}) {
        views.push_back({Quantity::Capacity, Quantity::Voltage, 0.0, 4.0, columns, gap | protocol::kEventClear});
        views.push_back({Quantity::Capacity, Quantity::Voltage, 0.5, 1.5, columns, gap | protocol::kEventClear});
    }
    return views;
}

// Returns void because the ASSERT macros need it. A failure leaves only this function, and the
// caller goes on to its next view.
void ExpectSame(const std::vector<Point>& got, const std::vector<Point>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].x, want[k].x) << what << " point " << k;
        ASSERT_TRUE(got[k].y == want[k].y || (IsBreak(got[k]) && IsBreak(want[k]))) << what << " point " << k;
    }
}

// A line drawn from blocks of at most a column's readings: it breaks where every reading's line does, every
// point is a reading (or the dash after a reading alone), and around each column, the column and its
// neighbours, it reaches the column's lowest and highest reading.
void ExpectThinnedFromBlocks(const MeasurementStore& store, const DecimationView& view, const std::vector<Point>& got,
                             const char* what) {
    const std::vector<Point> exact = Decimate(store, view);
    ASSERT_EQ(std::count_if(got.begin(), got.end(), IsBreak), std::count_if(exact.begin(), exact.end(), IsBreak))
        << what;
    const double width = (view.xLast - view.xFirst) / view.columns;
    // Time and value are kept as pairs and searched as pairs, so a point that joins the time of
    // one reading to the value of another is not accepted. Sorting is needed for the binary
    // search.
    std::vector<std::pair<double, double>> readings;
    for (std::size_t i = 0; i < store.size(); ++i) {
        readings.emplace_back(ValueOf(store[i], view.x), ValueOf(store[i], view.y));
    }
    std::sort(readings.begin(), readings.end());
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (IsBreak(got[k])) {
            continue;
        }
        const bool isReading = std::binary_search(readings.begin(), readings.end(), std::make_pair(got[k].x, got[k].y));
        // A dash ends one column's width after the point before it, at the same height. The point
        // before must not be a break, since a dash starts at a reading.
        const bool isDash = k > 0 && !IsBreak(got[k - 1]) && got[k].y == got[k - 1].y &&
                            std::abs(got[k].x - got[k - 1].x - width) < 1e-9 * std::abs(got[k].x);
        ASSERT_TRUE(isReading || isDash) << what << " point " << k;
    }
    // Rounds down and not towards zero, or a point less than a column to the left of the view
    // would be counted in column 0.
    const auto column = [&](double x) { return static_cast<int>(std::floor((x - view.xFirst) / width)); };
    const std::size_t n = static_cast<std::size_t>(view.columns);
    // A column starts with its lowest above its highest, and the first value put in sets both. One
    // that stays that way has had no readings, which is what the last loop looks for.
    std::vector<double> low(n, INFINITY), high(n, -INFINITY), lineLow(n, INFINITY), lineHigh(n, -INFINITY);
    for (const auto& [x, y] : readings) {
        const int c = column(x);
        if (x >= view.xFirst && x < view.xLast && c >= 0 && c < view.columns) {
            low[static_cast<std::size_t>(c)] = std::min(low[static_cast<std::size_t>(c)], y);
            high[static_cast<std::size_t>(c)] = std::max(high[static_cast<std::size_t>(c)], y);
        }
    }
    for (const Point& p : got) {
        const int c = column(p.x);
        if (!IsBreak(p) && c >= 0 && c < view.columns) {
            lineLow[static_cast<std::size_t>(c)] = std::min(lineLow[static_cast<std::size_t>(c)], p.y);
            lineHigh[static_cast<std::size_t>(c)] = std::max(lineHigh[static_cast<std::size_t>(c)], p.y);
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        if (low[c] > high[c]) {
            continue;
        }
        double aroundLow = INFINITY, aroundHigh = -INFINITY;
        // The first and last columns have a neighbour on one side only, so the range is cut at 0
        // and at n.
        for (std::size_t d = c > 0 ? c - 1 : 0; d <= c + 1 && d < n; ++d) {
            aroundLow = std::min(aroundLow, lineLow[d]);
            aroundHigh = std::max(aroundHigh, lineHigh[d]);
        }
        // The neighbours may reach further than the column does, so the line is asked to go at
        // least as far and not exactly as far.
        ASSERT_LE(aroundLow, low[c]) << what << " column " << c;
        ASSERT_GE(aroundHigh, high[c]) << what << " column " << c;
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
        // Only full blocks exist. The division rounds down, so the readings after the last full
        // block belong to none at this level.
        ASSERT_EQ(summary.blocks(level), store.size() / size) << "level " << level;
        for (std::size_t k = 0; k < summary.blocks(level); ++k) {
            const ReadingSummary::Block& block = summary.block(level, k);
            for (std::size_t line = 0; line < ReadingSummary::kLines; ++line) {
                // Both searches start at the block's first reading and move only on a strictly
                // lower or higher value, so among equal readings the earliest wins. The indices
                // count from the start of the store, as those in the block do.
                std::size_t low = k * size, high = k * size;
                for (std::size_t i = k * size; i < (k + 1) * size; ++i) {
                    low = store[i].*fields[line] < store[low].*fields[line] ? i : low;
                    high = store[i].*fields[line] > store[high].*fields[line] ? i : high;
                }
                ASSERT_EQ(block.low[line], low) << "level " << level << " block " << k << " line " << line;
                ASSERT_EQ(block.high[line], high) << "level " << level << " block " << k << " line " << line;
            }
            // Each reading is compared with the one before it inside the block, and equal values
            // still count as rising. A fall between two blocks belongs to neither, so the loop
            // starts at the second reading.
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

// Drawn from the summary, a line with few readings a column is the one every reading gives, and one with many
// keeps every column's extremes.
TEST(ReadingSummaryTest, ALineFromTheSummaryKeepsEveryColumnsExtremes) {
    MeasurementStore store;
    FillRun(store, 6000);
    ReadingSummary summary(store);
    for (const DecimationView& view : Views(store)) {
        // The whole run's readings are divided by the columns, in whole numbers: 850 columns give
        // 7 and must match exactly, 97 give 61 and are held to the looser check.
        if (6000 / view.columns < 16) {
            ExpectSame(Decimate(summary, view), Decimate(store, view), "whole run, few readings a column");
        } else {
            ExpectThinnedFromBlocks(store, view, Decimate(summary, view), "whole run");
        }
    }
}

// Fed a few readings at a time, as the live chart is, with the summary caught up in between.
TEST(ReadingSummaryTest, ALiveLineFromTheSummaryKeepsEveryColumnsExtremes) {
    // The views are made from the complete run, so their ranges reach far beyond what the growing
    // store holds at first.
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
        // Readings arrive in batches of 37, and the last batch is closed early so that the end of
        // the run is drawn too.
        if (i % 37 != 0 && i + 1 != all.size()) {
            continue;
        }
        // Has to come before the updates, so that the lines are drawn from a summary that includes
        // the batch just appended.
        summary.CatchUp();
        for (Decimation& line : lines) {
            line.Update(summary);
        }
        // The full check goes through the whole store for every view, so it runs only every 740
        // readings and at the end. The step must be a multiple of 37, or the loop would have
        // skipped on before reaching it.
        if (i % (37 * 20) == 0 || i + 1 == all.size()) {
            for (const Decimation& line : lines) {
                ExpectThinnedFromBlocks(store, line.view(), line.points(), "live");
            }
        }
    }
}

// A long run costs a few bytes a reading more, and its line is read from blocks: a spike one reading long
// still shows.
TEST(ReadingSummaryTest, ALongRunKeepsASpikeAndCostsLittleMemory) {
    MeasurementStore store;
    Measurement m;
    for (std::size_t i = 0; i < 1'000'000; ++i) {
        m.acceptedMs = kStart + static_cast<std::int64_t>(i) * 500;
        // The spike is 25.00 V, while the noise stays at or below 12.31 V, so no other reading can
        // pass for it.
        m.voltage10mV = static_cast<std::uint16_t>(i == 777'777 ? 2500 : 1200 + Noise(i, 5));
        store.Append(m);
    }
    ReadingSummary summary(store);
    // Six bytes a reading is less than 6 MB for this run, all levels together.
    EXPECT_LT(static_cast<double>(summary.MemoryBytes()) / static_cast<double>(store.size()), 6.0);
    const DecimationView view{Quantity::Time,
                              Quantity::Voltage,
                              static_cast<double>(store[0].acceptedMs),
                              static_cast<double>(store.back().acceptedMs),
                              850,
                              protocol::kEventGap};
    const std::vector<Point> line = Decimate(summary, view);
    EXPECT_LT(line.size(), 2u * 850u + 2u);
    EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](const Point& p) {
        // Time and value must both be those of the spike. Its time is 388,888,500 ms after the
        // start, and exact comparison works because such whole numbers fit a double.
        return p.x == static_cast<double>(kStart + 777'777 * 500) && p.y == 25.0;
    }));
    ExpectThinnedFromBlocks(store, view, line, "a million readings");
}

} // namespace
} // namespace loadpanel::chart
