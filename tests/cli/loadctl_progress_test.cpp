// loadctl test's progress line and the exit status each way of ending gives.
#include "capacity_command.h"
#include "progress_line.h"
#include "rule_outlook.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using loadpanel::capacity::StopReason;
using loadpanel::cli::ProgressLine;

// Feeds made-up readings to the progress line and compares the exact text, then checks the exit
// status for each stop reason. The readings differ only in voltage, given in steps of 10 mV, so
// 371 shows as 3.71 V; energy is never set and shows as 0.000 Wh. The line is built with two
// flags, terminal and quiet, and the tests go through their combinations by writing to a string
// stream.
loadpanel::protocol::Measurement Reading(std::uint16_t voltage10mV) {
    loadpanel::protocol::Measurement m;
    m.voltage10mV = voltage10mV;
    m.currentMa = 1000;
    m.capacityMah = 1250;
    m.temperatureC = 31;
    m.outputOn = true;
    return m;
}

TEST(ProgressLine, OnATerminalItIsRewrittenInPlace) {
    std::ostringstream out;
    ProgressLine line(out, true, false);
    // 75 seconds show as 0:01:15 and a share of 0.25 as 25%. The erase sequence at the end removes
    // what a longer earlier line would leave behind.
    line.Update(1, 75, Reading(371), {StopReason::kCapacity, "", 0.25});
    EXPECT_EQ(out.str(), "\rmodule 1 0:01:15 3.71 V 1.000 A 1.250 Ah 0.000 Wh 31 C, next stop: capacity 25%\x1b[K");
    line.Interrupt();
    EXPECT_EQ(out.str().back(), '\n'); // a message after it starts on a line of its own
}

TEST(ProgressLine, ElsewhereItIsPlainLinesAndQuietIsNothing) {
    std::ostringstream plain;
    ProgressLine line(plain, false, false);
    line.Update(2, 1, Reading(400), {});
    line.Update(2, 2, Reading(399), {}); // within 10 s of the last line: not printed
    EXPECT_EQ(plain.str(), "module 2 0:00:01 4.00 V 1.000 A 1.250 Ah 0.000 Wh 31 C\n");
    // A plain line already ends in a newline, so an interruption must add nothing.
    line.Interrupt();
    EXPECT_EQ(plain.str(), "module 2 0:00:01 4.00 V 1.000 A 1.250 Ah 0.000 Wh 31 C\n");

    std::ostringstream quiet;
    // Quiet wins even with the terminal flag set.
    ProgressLine none(quiet, true, true);
    none.Update(1, 1, Reading(400), {});
    none.Interrupt();
    EXPECT_EQ(quiet.str(), "");
}

TEST(ProgressLine, SeveralModulesShareTheLine) {
    std::ostringstream out;
    ProgressLine line(out, false, false);
    line.Update(2, 1, Reading(400), {StopReason::kTripUvlo, "", 0.5});
    EXPECT_EQ(out.str(), "module 2 0:00:01 4.00 V 1.000 A 1.250 Ah 0.000 Wh 31 C, next stop: cutoff 50%\n");
    // Part gives the bare text for one module, without line end or control codes; an empty outlook
    // leaves out the "next stop" part.
    EXPECT_EQ(ProgressLine::Part(1, 1, Reading(380), {}), "module 1 0:00:01 3.80 V 1.000 A 1.250 Ah 0.000 Wh 31 C");
}

TEST(ProgressLine, AtTheStartTheCutOffIsZeroPercentNotMinusZero) {
    loadpanel::capacity::CapacitySettings settings;
    settings.cutoffV = 3.0;
    const loadpanel::protocol::Measurement first = Reading(411);
    // The same reading serves as first and latest, so the way made is exactly zero, the one value
    // that could print with a minus sign.
    const auto outlook = loadpanel::capacity::LeadingRule(settings, first, first); // no way made yet
    ASSERT_EQ(outlook.reason, StopReason::kTripUvlo);
    EXPECT_EQ(ProgressLine::Part(1, 0, first, outlook),
              "module 1 0:00:00 4.11 V 1.000 A 1.250 Ah 0.000 Wh 31 C, next stop: cutoff 0%");
}

TEST(ProgressLine, AnOutputThatRefusesALineIsLeftAlone) {
    std::ostream closed(nullptr); // every write fails, as on a pipe whose reader is gone
    ProgressLine line(closed, false, false);
    // A stream without a buffer is in a failed state from the start, yet Closed must stay false
    // until a line has been tried.
    EXPECT_FALSE(line.Closed());
    line.Update(1, 1, Reading(400), {});
    EXPECT_TRUE(line.Closed());
}

struct StatusCase {
    StopReason reason;
    int status;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
    return out << loadpanel::capacity::StopReasonWord(c.reason) << " -> " << c.status;
}

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, FollowsHowTheTestEnded) {
    EXPECT_EQ(loadpanel::cli::ExitStatusOf(GetParam().reason), GetParam().status);
}

// Reaching a planned end gives 0, a protective stop 4, a lost link 1, and the operator's stop 130,
// as for Ctrl-C.
INSTANTIATE_TEST_SUITE_P(Reasons, ExitStatus,
                         testing::Values(StatusCase{StopReason::kTripUvlo, 0}, StatusCase{StopReason::kVoltage, 0},
                                         StatusCase{StopReason::kCapacity, 0}, StatusCase{StopReason::kEnergy, 0},
                                         StatusCase{StopReason::kDuration, 0}, StatusCase{StopReason::kOutputOff, 0},
                                         StatusCase{StopReason::kCurrentCollapse, 0},
                                         StatusCase{StopReason::kTripOpp, 4}, StatusCase{StopReason::kTripOtp, 4},
                                         StatusCase{StopReason::kTemperature, 4}, StatusCase{StopReason::kLinkLost, 1},
                                         StatusCase{StopReason::kOperator, 130}),
                         [](const testing::TestParamInfo<StatusCase>& row) {
                             // The words become test names, so each must be unique and made of
                             // letters, digits and underscores.
                             return std::string(loadpanel::capacity::StopReasonWord(row.param.reason));
                         });

} // namespace
