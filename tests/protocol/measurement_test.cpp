/*
 * Checks how a block of 18 raw registers becomes a measurement, and how two measurements in a row
 * are turned into events and words. MeasurementOf joins and scales the registers, EventsBetween
 * compares a reading with its predecessor and returns a set of bits, and PrimaryEventWord picks
 * one word from that set. Nearly all tests start from the same sample registers and change only
 * the field they are about.
 */
#include "measurement.h"

#include <gtest/gtest.h>

#include <string>

namespace loadpanel::protocol {
namespace {

// The 32-bit counters are split over two registers with the high word first, so 2 and 7 give an
// energy of 131079. Current times voltage gives exactly the power here, 1.234 x 12.00 = 14.808.
// Registers 13 to 16 stay zero.
std::array<std::uint16_t, 18> SampleRegisters() {
    std::array<std::uint16_t, 18> r{};
    r[0] = 1234;  // 1.234 A
    r[1] = 1200;  // 12.00 V
    r[2] = 14808; // 14.808 W
    r[3] = 1;     // capacity high word
    r[4] = 500;   // 65536 + 500 mAh
    r[5] = 2;
    r[6] = 7;
    r[7] = 85;
    r[8] = 31;
    r[9] = 0;
    // Hours, minutes and seconds have a register each: 1, 2 and 3 make 3600 + 120 + 3 = 3723
    // seconds.
    r[10] = 1;
    r[11] = 2;
    r[12] = 3;
    r[17] = 1;
    return r;
}

TEST(MeasurementTest, NumbersComeFromTheRegistersInTheirUnits) {
    const Measurement m = MeasurementOf(SampleRegisters(), 1'700'000'000'123);
    EXPECT_EQ(m.acceptedMs, 1'700'000'000'123);
    EXPECT_DOUBLE_EQ(m.CurrentA(), 1.234);
    EXPECT_DOUBLE_EQ(m.VoltageV(), 12.0);
    EXPECT_DOUBLE_EQ(m.PowerW(), 14.808);
    EXPECT_EQ(m.capacityMah, 66036u);
    EXPECT_DOUBLE_EQ(m.CapacityAh(), 66.036);
    EXPECT_EQ(m.energyMwh, 2u * 65536u + 7u);
    EXPECT_EQ(m.resistanceMohm, 85);
    EXPECT_EQ(m.temperatureC, 31);
    EXPECT_EQ(m.dischargeSeconds, 3723u);
    EXPECT_TRUE(m.outputOn);
}

TEST(MeasurementTest, OnlyOutputValueOneIsOn) {
    auto r = SampleRegisters();
    // The register has to equal 1. Testing it for non-zero would wrongly report 2 and 65535 as on.
    for (const int value : {0, 2, 0xFFFF}) {
        r[17] = static_cast<std::uint16_t>(value);
        EXPECT_FALSE(MeasurementOf(r, 0).outputOn) << value;
    }
}

struct EventCase {
    const char* name;
    // Both readings can be changed, because some events depend on what the earlier one showed. The
    // lambdas capture nothing, so they convert to a plain function pointer.
    void (*change)(Measurement& previous, Measurement& current);
    MeasurementEvents expected;
    const char* word;
};

void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class EventsTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventsTest, ClassifiesTheChange) {
    Measurement previous = MeasurementOf(SampleRegisters(), 10'000);
    // The two readings start out equal and 500 ms apart, which gives no event. Whatever
    // EventsBetween reports therefore comes from the row's own change.
    Measurement current = previous;
    current.acceptedMs += 500;
    GetParam().change(previous, current);
    const MeasurementEvents events = EventsBetween(&previous, current);
    EXPECT_EQ(events, GetParam().expected);
    EXPECT_EQ(std::string(PrimaryEventWord(events)), GetParam().word);
}

// The sample has its output on and status 0. A trip is reported when the status changes to 1, 2 or
// 4, and not again while it stays the same. The gap limit is exclusive: 2000 ms is no gap, 2001 ms
// is one.
INSTANTIATE_TEST_SUITE_P(
    Table, EventsTest,
    ::testing::Values(
        EventCase{"steady", [](Measurement&, Measurement&) {}, kEventNone, ""},
        EventCase{"switched_on", [](Measurement& p, Measurement&) { p.outputOn = false; }, kEventOutputOn, "output_on"},
        EventCase{"switched_off", [](Measurement&, Measurement& c) { c.outputOn = false; }, kEventOutputOff,
                  "output_off"},
        EventCase{"uvlo_cut_the_output",
                  [](Measurement&, Measurement& c) {
                      // Without the status this would be a plain switch-off. With it the trip bit
                      // is expected alone, not together with the output bit.
                      c.outputOn = false;
                      c.status = 1;
                  },
                  kEventTripUvlo, "trip_uvlo"},
        EventCase{"opp", [](Measurement&, Measurement& c) { c.status = 2; }, kEventTripOpp, "trip_opp"},
        EventCase{"otp", [](Measurement&, Measurement& c) { c.status = 4; }, kEventTripOtp, "trip_otp"},
        EventCase{"trip_already_shown", [](Measurement& p, Measurement& c) { p.status = c.status = 1; }, kEventNone,
                  ""},
        EventCase{"unknown_status_is_no_trip", [](Measurement&, Measurement& c) { c.status = 3; }, kEventNone, ""},
        EventCase{"counters_cleared",
                  [](Measurement&, Measurement& c) {
                      // The sample counters stood at 66036 mAh, 131079 mWh and 3723 s, so all
                      // three fall. The next row shows that a fall in the time alone is enough.
                      c.capacityMah = 0;
                      c.energyMwh = 0;
                      c.dischargeSeconds = 0;
                  },
                  kEventClear, "clear"},
        EventCase{"time_alone_went_back", [](Measurement&, Measurement& c) { c.dischargeSeconds = 1; }, kEventClear,
                  "clear"},
        EventCase{"exactly_two_seconds_is_no_gap",
                  [](Measurement& p, Measurement& c) { c.acceptedMs = p.acceptedMs + 2000; }, kEventNone, ""},
        EventCase{"gap", [](Measurement& p, Measurement& c) { c.acceptedMs = p.acceptedMs + 2001; }, kEventGap, "gap"},
        EventCase{"gap_and_switch_on_name_the_switch",
                  [](Measurement& p, Measurement& c) {
                      // Both bits must be set in the result, while the single word names the
                      // switch, which takes precedence over the gap.
                      p.outputOn = false;
                      c.acceptedMs = p.acceptedMs + 5000;
                  },
                  static_cast<MeasurementEvents>(kEventOutputOn | kEventGap), "output_on"}),
    [](const ::testing::TestParamInfo<EventCase>& param) { return std::string(param.param.name); });

TEST(MeasurementTest, AFirstReadingReportsOnlyAProtectionItShows) {
    Measurement first = MeasurementOf(SampleRegisters(), 0);
    // A null predecessor means there is nothing to compare with. The sample's output is on, but
    // that is not reported as a switch.
    EXPECT_EQ(EventsBetween(nullptr, first), kEventNone);
    first.status = 2;
    EXPECT_EQ(EventsBetween(nullptr, first), kEventTripOpp);
}

TEST(MeasurementTest, ProtectionWordsNameTheDocumentedCodesAndShowAnyOther) {
    EXPECT_EQ(ProtectionWord(0), "none");
    EXPECT_EQ(ProtectionWord(1), "UVLO");
    EXPECT_EQ(ProtectionWord(2), "OPP");
    EXPECT_EQ(ProtectionWord(4), "OTP");
    // The named codes have a hole at 3. An unnamed code keeps its number in the text, so the
    // reader still sees what the module sent.
    EXPECT_EQ(ProtectionWord(3), "code 3");
    EXPECT_EQ(ProtectionWord(65535), "code 65535");
}

TEST(MeasurementTest, EveryBitHasItsWord) {
    const auto words = EventWords();
    // The position in the list is the bit number, so word i must belong to the value 1 << i.
    // Inserting or reordering a bit means changing the list in the same way.
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_STREQ(PrimaryEventWord(static_cast<MeasurementEvents>(1u << i)), words[i]);
    }
}

} // namespace
} // namespace loadpanel::protocol
