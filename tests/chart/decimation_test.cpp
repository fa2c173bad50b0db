/*
 * Checks how a store of readings is thinned to a bounded number of points for a given view, and
 * how events in it are marked. Each table case fills a store, derives a view from the filled store
 * and hands both the store and the resulting points to its own check. The live tests keep
 * Decimation objects alive across many Update calls and measure them against a fresh Decimate of
 * the same store. A break in the line is itself a point, so expected sizes count it. The input is
 * computed from the reading's index with no random source, so a failure repeats exactly.
 */
#include "decimation.h"
#include "event_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace loadpanel::chart {
namespace {

using protocol::Measurement;
using protocol::MeasurementStore;

// Milliseconds of this size, and whole steps added to them, fit a double exactly, so times can be
// compared for equality after conversion.
constexpr std::int64_t kStart = 1'700'000'000'000;
constexpr std::int64_t kPeriod = 500;

// Voltage is given in steps of 10 mV, so 1200 means 12.00 V and is expected back as y = 12.0. The
// output is on by default, so a run made only of these readings has no switching in it.
Measurement Reading(std::int64_t ms, std::uint16_t voltage10mV, std::uint32_t capacityMah = 0) {
    Measurement m;
    m.acceptedMs = ms;
    m.voltage10mV = voltage10mV;
    m.currentMa = 1000;
    m.capacityMah = capacityMah;
    m.outputOn = true;
    return m;
}

// A noisy discharge: 12 V falling slowly with a few tens of mV of noise.
std::uint16_t Noisy(std::size_t i) {
    // The multiplication is cut to its low 32 bits and the shift keeps the top five of them. For i
    // = 1 that is 2654435761 >> 27 = 19, so Noisy(1) gives 1219, or 12.19 V.
    const std::uint32_t noise = static_cast<std::uint32_t>(i * 2654435761u) >> 27; // 0..31
    return static_cast<std::uint16_t>(1200 - i / 1000 + noise);
}

void Fill(MeasurementStore& store, std::size_t count, const std::function<Measurement(std::size_t)>& make) {
    for (std::size_t i = 0; i < count; ++i) {
        store.Append(make(i));
    }
}

// Matches the time Reading is given for index i in the evenly spaced runs. Runs with an added
// delay have to compare with the store's own times instead.
double TimeOf(std::size_t i) {
    return static_cast<double>(kStart + static_cast<std::int64_t>(i) * kPeriod);
}

// Only a gap breaks a line over time here; a view that should also break at a clear has to be
// built by hand.
DecimationView TimeView(double first, double last, int columns) {
    return {Quantity::Time, Quantity::Voltage, first, last, columns, protocol::kEventGap};
}

std::size_t Breaks(const std::vector<Point>& points) {
    return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), IsBreak));
}

// The three functions run in the order they are declared. The view is a function and not a value
// because most cases take their range from the store that fill has just made.
struct DecimationCase {
    const char* name;
    std::function<void(MeasurementStore&)> fill;
    std::function<DecimationView(const MeasurementStore&)> view;
    std::function<void(const MeasurementStore&, const std::vector<Point>&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecimationCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DecimationCase& c, std::ostream* os) {
    *os << c.name;
}

class DecimationTest : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(DecimationTest, Shows) {
    MeasurementStore store;
    GetParam().fill(store);
    const DecimationView view = GetParam().view(store);
    GetParam().check(store, Decimate(store, view));
}

// Needs a store with at least two different times: it reads the first and the last reading, and a
// range of no width is refused by Decimation.
DecimationView Whole(const MeasurementStore& store, int columns) {
    return TimeView(static_cast<double>(store[0].acceptedMs), static_cast<double>(store.back().acceptedMs), columns);
}

// Each name becomes part of a test name, so it must be unique and hold only letters and digits.
const DecimationCase kCases[] = {
    {"ASpikeAndADipOneReadingLongSurvive",
     [](MeasurementStore& s) {
         Fill(s, 20'000, [](std::size_t i) {
             return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod, i == 12'345 ? 1500
                                                                             : i == 777  ? 900
                                                                                         : 1200);
         });
     },
     [](const MeasurementStore& s) { return Whole(s, 400); },
     [](const MeasurementStore&, const std::vector<Point>& points) {
         // Some 50 readings share a column, so most must be dropped: at most 800 points for 400
         // columns, with two more allowed.
         ASSERT_LE(points.size(), 2u * 400 + 2);
         const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                      [](const Point& a, const Point& b) { return a.y < b.y; });
         // The outlier must keep its own time as well as its value; a point moved to the edge of
         // its column would fail the comparison of x.
         EXPECT_DOUBLE_EQ(high->y, 15.0);
         EXPECT_DOUBLE_EQ(high->x, TimeOf(12'345));
         EXPECT_DOUBLE_EQ(low->y, 9.0);
         EXPECT_DOUBLE_EQ(low->x, TimeOf(777));
     }},
    {"TheCountIsBoundedByTwoAColumn",
     [](MeasurementStore& s) {
         // About 423 readings fall in each of the 850 columns, and the noise gives them differing
         // values, so the bound is put to a real test.
         Fill(s, 360'000,
              [](std::size_t i) { return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod, Noisy(i)); });
     },
     [](const MeasurementStore& s) { return Whole(s, 850); },
     [](const MeasurementStore&, const std::vector<Point>& points) {
         EXPECT_LE(points.size(), 2u * 850);
         EXPECT_GE(points.size(), 850u); // every column has readings, so every column shows
         EXPECT_TRUE(
             std::is_sorted(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; }));
     }},
    {"ZoomedInEveryReadingComesBack",
     [](MeasurementStore& s) {
         Fill(s, 100'000,
              [](std::size_t i) { return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod, Noisy(i)); });
     },
     [](const MeasurementStore&) { return TimeView(TimeOf(50'000), TimeOf(50'100), 1000); },
     [](const MeasurementStore& s, const std::vector<Point>& points) {
         // One reading either side, so the line runs to the plot's edges.
         ASSERT_EQ(points.size(), 103u);
         // Readings 50,000 to 50,100 are 101 points, and one neighbour on each side makes 103.
         // Point 0 is therefore reading 49,999 and point 102 is reading 50,101.
         for (std::size_t k = 0; k < points.size(); ++k) {
             EXPECT_DOUBLE_EQ(points[k].x, TimeOf(49'999 + k));
             EXPECT_DOUBLE_EQ(points[k].y, s[49'999 + k].VoltageV());
         }
     }},
    {"AGapOverTwoSecondsBreaksTheLine",
     [](MeasurementStore& s) {
         Fill(s, 200, [](std::size_t i) {
             // The delay applies to every reading from 100 on, so only the step from 99 to 100
             // grows, to 2501 ms. The later steps are 500 ms again and make no second break.
             return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod + (i >= 100 ? 2001 : 0), 1200);
         });
     },
     [](const MeasurementStore& s) { return Whole(s, 1000); },
     [](const MeasurementStore& s, const std::vector<Point>& points) {
         ASSERT_EQ(Breaks(points), 1u);
         const auto gap = std::find_if(points.begin(), points.end(), IsBreak);
         // The points on both sides of the break are dereferenced below, so the check has to stop
         // here if either is absent.
         ASSERT_NE(gap, points.begin());
         ASSERT_NE(gap + 1, points.end());
         EXPECT_DOUBLE_EQ((gap - 1)->x, static_cast<double>(s[99].acceptedMs));
         EXPECT_DOUBLE_EQ((gap + 1)->x, static_cast<double>(s[100].acceptedMs));
     }},
    {"AGapInsideOneColumnStillBreaksIt",
     [](MeasurementStore& s) {
         // The run lasts 10,002,500 ms, so a column is 200,050 ms wide while the gap is 3500 ms.
         // No column is left empty by it, and the break can only come from looking at the time
         // between readings.
         Fill(s, 20'000, [](std::size_t i) {
             return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod + (i >= 10'000 ? 3000 : 0), Noisy(i));
         });
     },
     [](const MeasurementStore& s) { return Whole(s, 50); },
     [](const MeasurementStore&, const std::vector<Point>& points) {
         EXPECT_EQ(Breaks(points), 1u);
         // Two points for each of the 50 columns, and room for three more, of which the break is
         // one.
         EXPECT_LE(points.size(), 2u * 50 + 3);
     }},
    {"AReadingAloneBetweenGapsShowsAsADash",
     [](MeasurementStore& s) {
         // Readings 5000 ms apart have a gap on every side, so none has a neighbour to draw a line
         // to.
         Fill(s, 3, [](std::size_t i) {
             return Reading(kStart + static_cast<std::int64_t>(i) * 5000, static_cast<std::uint16_t>(1200 + i));
         });
     },
     [](const MeasurementStore& s) { return Whole(s, 100); },
     [](const MeasurementStore& s, const std::vector<Point>& points) {
         // The run lasts 10,000 ms, so with 100 columns a dash is 100 ms long. The last dash
         // starts at the end of the view and reaches 100 ms past it.
         const double column = static_cast<double>(s.back().acceptedMs - s[0].acceptedMs) / 100;
         ASSERT_EQ(points.size(), 8u); // three dashes and the two breaks between them
         // Points come in threes: the dash takes 0 and 1, the break 2, the next dash 3 and 4, and
         // so on to 6 and 7. No break follows the last dash.
         for (std::size_t k = 0; k < 3; ++k) {
             const Point& from = points[3 * k];
             const Point& to = points[3 * k + 1];
             EXPECT_DOUBLE_EQ(from.x, static_cast<double>(s[k].acceptedMs));
             EXPECT_DOUBLE_EQ(to.x, from.x + column);
             EXPECT_DOUBLE_EQ(to.y, from.y);
             if (k < 2) {
                 EXPECT_TRUE(IsBreak(points[3 * k + 2]));
             }
         }
     }},
    {"APauseOfTwoSecondsIsNoGap",
     [](MeasurementStore& s) {
         // The step from reading 99 to 100 is 500 + 1500 = 2000 ms, which pins the limit itself to
         // the side that does not break.
         Fill(s, 200, [](std::size_t i) {
             return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod + (i >= 100 ? 1500 : 0), 1200);
         });
     },
     [](const MeasurementStore& s) { return Whole(s, 1000); },
     [](const MeasurementStore&, const std::vector<Point>& points) { EXPECT_EQ(Breaks(points), 0u); }},
    {"AClearBreaksTheDischargeCurve",
     [](MeasurementStore& s) {
         // Capacity climbs from 0 to 1990 mAh and starts at 0 again with reading 200, while time
         // runs on evenly. Unbroken, the curve would run back across the plot from its right end
         // to zero.
         Fill(s, 400, [](std::size_t i) {
             const std::size_t n = i % 200; // counters cleared at reading 200
             return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod, static_cast<std::uint16_t>(1200 - n),
                            static_cast<std::uint32_t>(n * 10));
         });
     },
     [](const MeasurementStore&) {
         // Both kinds of event are asked for, yet one break is expected, because the readings come
         // 500 ms apart and hold no gap.
         return DecimationView{
             Quantity::Capacity, Quantity::Voltage, 0.0, 2.0, 500, protocol::kEventGap | protocol::kEventClear};
     },
     [](const MeasurementStore& s, const std::vector<Point>& points) {
         ASSERT_EQ(Breaks(points), 1u);
         const auto clear = std::find_if(points.begin(), points.end(), IsBreak);
         EXPECT_DOUBLE_EQ((clear - 1)->x, s[199].CapacityAh());
         EXPECT_DOUBLE_EQ((clear + 1)->x, 0.0);
         // Over time the same readings are one line.
         EXPECT_EQ(Breaks(Decimate(s, Whole(s, 500))), 0u);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecimationTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Fed a reading at a time, as the live chart is, the line is the one a fresh decimation of all of them makes,
// and what Update reports as unchanged is.
TEST(DecimationLiveTest, UpdatingAReadingAtATimeMatchesAFreshDecimation) {
    MeasurementStore store;
    // The three views differ in what a new reading does: join a crowded column, fall outside the
    // range, or take x back to zero when the capacity starts again.
    const DecimationView views[] = {
        TimeView(TimeOf(0), TimeOf(3000), 97),   // about 30 readings a column
        TimeView(TimeOf(100), TimeOf(400), 900), // zoomed in, readings past the range arrive
        {Quantity::Capacity, Quantity::Voltage, 0.0, 1.0, 64, protocol::kEventGap | protocol::kEventClear},
    };
    // These objects live through the whole loop, so each Update builds on what the earlier ones
    // left behind.
    std::vector<Decimation> lines(std::begin(views), std::end(views));
    std::size_t appended = 0;
    std::size_t replaced = 0;
    // Reading 1501 comes 3000 ms after the one before it. Readings 2001 to 2010 each follow after
    // 3500 ms, the last because the delay goes from 27,000 to 30,000 ms, so each of 2001 to 2009
    // stands alone.
    for (std::size_t i = 0; i < 3000; ++i) {
        // One gap, then a stretch where every reading comes after one.
        const std::int64_t late = i > 1500
                                      ? 2500 + (i > 2000 && i < 2010 ? static_cast<std::int64_t>(i - 2000) * 3000 : 0) +
                                            (i >= 2010 ? 30'000 : 0)
                                      : 0;
        // Capacity falls from 999 to 0 at readings 1000 and 2000, which gives the capacity view
        // two clears.
        const auto capacity = static_cast<std::uint32_t>(i % 1000);
        store.Append(Reading(kStart + static_cast<std::int64_t>(i) * kPeriod + late, Noisy(i * 7), capacity));
        for (Decimation& line : lines) {
            // A copy is needed, since Update changes the points and the old ones are compared with
            // the new below.
            const std::vector<Point> before = line.points();
            // The result is the index of the first point that may differ: everything before it
            // must be as it was, and the line's size means nothing changed.
            const std::size_t changed = line.Update(store);
            const std::vector<Point> fresh = Decimate(store, line.view());
            ASSERT_EQ(line.points().size(), fresh.size()) << "reading " << i;
            for (std::size_t k = 0; k < fresh.size(); ++k) {
                // Exact equality is meant here. Points built up step by step must come out the
                // same as those worked out in one go, not merely close to them.
                ASSERT_EQ(line.points()[k].x, fresh[k].x) << "reading " << i << " point " << k;
                // Two breaks match by both being breaks, whatever a comparison of their y says.
                ASSERT_TRUE(line.points()[k].y == fresh[k].y || (IsBreak(line.points()[k]) && IsBreak(fresh[k])));
            }
            ASSERT_LE(changed, line.points().size());
            for (std::size_t k = 0; k < changed && k < before.size(); ++k) {
                ASSERT_EQ(before[k].x, line.points()[k].x);
            }
            // If all the old points are kept and more follow, the update appended. If the index
            // falls inside the old points, part of the tail was rewritten. An update that changed
            // nothing counts as neither.
            if (changed >= before.size() && line.points().size() > before.size()) {
                ++appended;
            } else if (changed < before.size()) {
                ++replaced;
            }
        }
    }
    // Both kinds of update happen, and a live tail mostly appends.
    EXPECT_GT(appended, 0u);
    EXPECT_GT(replaced, 0u);
}

TEST(DecimationLiveTest, ANewReadingPastAZoomedRangeChangesNothing) {
    MeasurementStore store;
    Fill(store, 100, [](std::size_t i) { return Reading(kStart + static_cast<std::int64_t>(i) * kPeriod, 1200); });
    Decimation line(TimeView(TimeOf(10), TimeOf(20), 300));
    line.Update(store);
    const std::size_t size = line.points().size();
    // The value differs from the 12 V of the others, so the reading could not pass unseen if it
    // reached the line.
    store.Append(Reading(kStart + 100 * kPeriod, 1500));
    EXPECT_EQ(line.Update(store), size);
    EXPECT_EQ(line.points().size(), size);
}

TEST(DecimationLiveTest, AnEmptyRangeOrNoColumnsIsRefused) {
    EXPECT_THROW(Decimation(TimeView(5, 5, 100)), std::invalid_argument);
    EXPECT_THROW(Decimation(TimeView(5, 6, 0)), std::invalid_argument);
}

TEST(EventMarksTest, MarksOutputTripAndClearWhereTheyHappenedButNotAGap) {
    MeasurementStore store;
    std::int64_t t = kStart;
    // The run starts with 500 mAh and the output off, so that a later fall to zero and a switch-on
    // are changes from the reading before.
    Measurement m = Reading(t, 1200, 500);
    m.outputOn = false;
    store.Append(m); // 0
    // The assignment runs from right to left: t moves on first and its new value is stored. The
    // same m is used throughout, so each reading differs from the last only in the fields set
    // here.
    m.acceptedMs = t += kPeriod;
    m.outputOn = true;
    store.Append(m); // 1: output_on
    m.acceptedMs = t += 5000;
    store.Append(m); // 2: gap only
    m.acceptedMs = t += kPeriod;
    m.capacityMah = 0;
    store.Append(m); // 3: clear
    m.acceptedMs = t += kPeriod;
    m.status = 2;
    m.outputOn = false;
    m.voltage10mV = 1100;
    store.Append(m); // 4: trip_opp

    // Both ends of the range count, as the last mark lies exactly at t. The trip also switches the
    // output off, and that is expected under the trip's name alone.
    const auto marks = EventMarks(store, static_cast<double>(kStart), static_cast<double>(t), 100);
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(EventText(marks[0].events), "output_on");
    EXPECT_DOUBLE_EQ(marks[0].x, static_cast<double>(store[1].acceptedMs));
    EXPECT_EQ(EventText(marks[1].events), "clear");
    EXPECT_DOUBLE_EQ(marks[1].x, static_cast<double>(store[3].acceptedMs));
    EXPECT_EQ(EventText(marks[2].events), "trip_opp");
    EXPECT_DOUBLE_EQ(marks[2].voltage, 11.0);

    // Only the range asked for, and no more than the limit.
    const auto later = EventMarks(store, static_cast<double>(store[2].acceptedMs), static_cast<double>(t), 100);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(EventText(later[0].events), "clear");
    EXPECT_EQ(EventMarks(store, static_cast<double>(kStart), static_cast<double>(t), 1).size(), 1u);
    // The names come out separated by spaces in a fixed order. A gap has a name although it is
    // given no mark.
    EXPECT_EQ(EventText(protocol::kEventTripUvlo | protocol::kEventClear | protocol::kEventGap), "trip_uvlo clear gap");
}

} // namespace
} // namespace loadpanel::chart
