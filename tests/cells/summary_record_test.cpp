// Summaries on disk read into results, in today's keys and the newer spelling alike.
#include "summary_files.h"
#include "summary_record.h"

#include <gtest/gtest.h>

namespace {

using loadpanel::cells::ResultFromSummary;

TEST(SummaryRecord, ReadsBothSpellingsToTheSameFigures) {
    // One set of figures goes through both spellings, so a key read from the wrong place or in the
    // wrong unit fails in one of the rounds.
    for (bool newKeys : {false, true}) {
        SummaryFixture f;
        f.newKeys = newKeys;
        f.capacityMah = 2634;
        f.currentA = 0.5;
        f.cutoffV = 2.8;
        std::string error;
        const auto r = ResultFromSummary(SummaryText(f), error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->cellId, "cell-1");
        // A tolerance, because one spelling passes through Ah as decimal text and back to mAh.
        EXPECT_NEAR(r->capacityMah, 2634, 1e-6);
        EXPECT_DOUBLE_EQ(r->currentA.value_or(0), 0.5);
        EXPECT_DOUBLE_EQ(r->cutoffV.value_or(0), 2.8);
        EXPECT_DOUBLE_EQ(r->ratedMah.value_or(0), 3000);
        EXPECT_DOUBLE_EQ(r->moduleIrMohm.value_or(0), 40);
        // The fixture writes only the mean module resistance, which must not be passed off as a DC
        // figure.
        EXPECT_FALSE(r->dcirMohm);
        EXPECT_EQ(r->finishedMs, f.endMs);
        EXPECT_FALSE(r->interrupted);
    }
}

TEST(SummaryRecord, MarksARecoveredTestInterruptedAndReadsDcirAndSteps) {
    std::string error;
    const auto r = ResultFromSummary(
        R"({"format":"loadpanel-test-summary","version":1,"label":"x","capacity_ah":1.2,"stop_reason":"interrupted",)"
        R"("dcir_mohm":31.5,"steps":[{"kind":"cc","capacity_mah":1200}],"bench":"bench-2","module_address":3})",
        error);
    ASSERT_TRUE(r) << error;
    // Follows from the stop reason "interrupted" in the text above.
    EXPECT_TRUE(r->interrupted);
    EXPECT_DOUBLE_EQ(r->dcirMohm.value_or(0), 31.5);
    // The keys come back in alphabetical order although the input has "kind" first, so the steps
    // are parsed and written again, not copied as text.
    EXPECT_EQ(r->stepsJson, R"([{"capacity_mah":1200,"kind":"cc"}])");
    EXPECT_EQ(r->bench, "bench-2");
    EXPECT_EQ(r->moduleAddress.value_or(0), 3);
}

TEST(SummaryRecord, RefusesWhatIsNoFinishedTestsSummary) {
    // After the text that is not JSON, each case has one thing wrong: another format, no label, no
    // capacity, no stop reason.
    const char* cases[] = {
        "not json",
        R"({"format":"something-else","label":"x","capacity_ah":1,"stop_reason":"voltage"})",
        R"({"format":"loadpanel-test-summary","capacity_ah":1,"stop_reason":"voltage"})",
        R"({"format":"loadpanel-test-summary","label":"x","stop_reason":"voltage"})",
        R"({"format":"loadpanel-test-summary","label":"x","capacity_ah":1})",
    };
    for (const char* text : cases) {
        // New for each case, so a message left by an earlier refusal cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(ResultFromSummary(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

} // namespace
