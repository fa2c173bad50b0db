// A discharge program's summary, from a real engine run on the model, imports into the cell library with its
// steps and its DC internal resistance.
#include "program_samples.h"
#include "summary_record.h"

#include <gtest/gtest.h>

namespace {

using namespace loadpanel;

TEST(SummaryRecord, AProgramsSummaryGivesItsStepsAndItsFirstPulseResultAsTheDcir) {
    capacity::ProgramBench bench(capacity::PulseAndCyclesProgram(), capacity::RelaxingCellOf(0.085));
    bench.Run();
    const capacity::Summary summary = capacity::SummaryOfRun(bench);
    std::string error;
    const auto r = cells::ResultFromSummary(capacity::SummaryJson(summary), error);
    ASSERT_TRUE(r) << error;
    const capacity::PulseSummary& first = summary.program->steps.at(0).pulse.value();
    ASSERT_TRUE(first.medianMohm);
    EXPECT_NEAR(r->dcirMohm.value_or(0), *first.medianMohm, 0.05);
    EXPECT_NE(r->dcirMohm, r->moduleIrMohm); // the pulse result, not the module's register
    EXPECT_EQ(r->stopReason, "completed");
    EXPECT_NE(r->stepsJson.find("\"pulses_done\""), std::string::npos) << r->stepsJson;
    EXPECT_EQ(r->cellId, "cell 7");
}

} // namespace
