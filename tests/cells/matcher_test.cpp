// The pack matcher against the best partition found by trying them all, and on a realistic batch.
#include "matcher.h"
#include "pack_export.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

namespace {

using loadpanel::cells::MatchCell;
using loadpanel::cells::MatchPack;

// The least capacity spread over every way of putting the cells into `series` groups of `parallel`.
double BruteForceSpread(const std::vector<MatchCell>& cells, std::size_t series, std::size_t parallel) {
    // Each group holds indices into `cells`, the form CapacitySpread takes, so trying another
    // placement moves numbers and copies no cell.
    std::vector<std::vector<std::size_t>> groups(series);
    // Starts far above any spread these cells can give, so the first complete partition replaces
    // it. It would be returned unchanged if there were more cells than places, since the recursion
    // would then never reach its end.
    double best = 1e18;
    // Puts cell `i` into each group with room in turn, recurses for the next cell, then takes it
    // out again, so `groups` is back as it was when a call returns. It is a std::function because
    // the lambda has to call itself by name.
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        if (i == cells.size()) {
            best = std::min(best, loadpanel::cells::CapacitySpread(cells, groups));
            return;
        }
        for (std::size_t g = 0; g < series; ++g) {
            if (groups[g].size() < parallel) {
                groups[g].push_back(i);
                place(i + 1);
                groups[g].pop_back();
                // Empty again means cell `i` was the first in this group, and as groups are opened
                // from the left, those after it are empty too. Stopping here leaves out relabelled
                // copies: four cells in 2S2P give 3 partitions instead of 6.
                if (groups[g].empty()) {
                    break; // the empty groups are alike
                }
            }
        }
    };
    place(0);
    return best;
}

// Checks the shape of a match and that the groups and the unused list together cover the batch.
// Indices collect in a set, where a repeated one counts once: four cells grouped as {0,1} and
// {1,2} with nothing unused give 3, not 4.
void ExpectWholePack(const loadpanel::cells::PackMatch& m, std::size_t cells, std::size_t series,
                     std::size_t parallel) {
    std::set<std::size_t> seen;
    // A failed ASSERT returns from this helper only; the calling test goes on to its own checks.
    ASSERT_EQ(m.groups.size(), series);
    for (const auto& g : m.groups) {
        EXPECT_EQ(g.cells.size(), parallel);
        seen.insert(g.cells.begin(), g.cells.end());
    }
    seen.insert(m.unused.begin(), m.unused.end());
    EXPECT_EQ(seen.size(), cells); // every cell once
}

TEST(Matcher, WithinOneMahOfTheBestOnSmallPacks) {
    // A fixed seed repeats the same batches on every run with the same standard library, so a
    // failing round can be run again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> capacity(1800.0, 3200.0);
    // Kept small because the exhaustive search grows quickly: 2S3P has 10 distinct partitions and
    // 3S2P has 15, each tried in 200 rounds.
    const std::pair<std::size_t, std::size_t> shapes[] = {{2, 1}, {3, 1}, {2, 2}, {2, 3}, {3, 2}};
    for (const auto& [series, parallel] : shapes) {
        for (int round = 0; round < 200; ++round) {
            std::vector<MatchCell> cells;
            // Exactly as many cells as places, so no cell is left over and the matcher and the
            // exhaustive search work on the same set.
            for (std::size_t i = 0; i < series * parallel; ++i) {
                cells.push_back({"c" + std::to_string(i), std::round(capacity(random)), 20.0 + static_cast<double>(i)});
            }
            std::string error;
            const auto m = MatchPack(cells, series, parallel, error);
            ASSERT_TRUE(m) << error;
            ExpectWholePack(*m, cells.size(), series, parallel);
            const double optimum = BruteForceSpread(cells, series, parallel);
            // Only an upper bound is needed, since no split of these cells can be narrower than
            // the exhaustive minimum.
            EXPECT_LE(m->spreadMah, optimum + 1.0) << series << "S" << parallel << "P round " << round;
            // Works the spread out again from the returned groups, so the reported figure must
            // belong to this very grouping.
            EXPECT_NEAR(m->spreadMah,
                        loadpanel::cells::CapacitySpread(cells,
                                                         [&] {
                                                             // Reduces the matched groups to the plain index
                                                             // lists CapacitySpread expects.
                                                             std::vector<std::vector<std::size_t>> g;
                                                             for (const auto& group : m->groups) {
                                                                 g.push_back(group.cells);
                                                             }
                                                             return g;
                                                         }()),
                        1e-6);
        }
    }
}

TEST(Matcher, TwoHundredCellsIntoTenSTwentyP) {
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> capacity(2400.0, 2700.0);
    std::uniform_real_distribution<double> ir(18.0, 45.0);
    std::vector<MatchCell> cells;
    for (int i = 0; i < 200; ++i) {
        cells.push_back({"cell" + std::to_string(i), capacity(random), ir(random)});
    }
    std::string error;
    const auto m = MatchPack(cells, 10, 20, error);
    ASSERT_TRUE(m) << error;
    ExpectWholePack(*m, 200, 10, 20);
    // A group of 20 cells averaging about 2550 mAh holds about 51000 mAh, so 0.1 percent allows
    // roughly 51 mAh between groups.
    EXPECT_LE(m->spreadPercent, 0.1);
    EXPECT_NEAR(m->spreadPercent, m->spreadMah / m->meanGroupMah * 100.0, 1e-9);
    ASSERT_TRUE(m->irSpreadMohm);
    for (const auto& g : m->groups) {
        // Must hold before the dereference below; every cell here was given a resistance, so every
        // group has to have one.
        ASSERT_TRUE(g.irMohm);
        double conductance = 0;
        for (std::size_t i : g.cells) {
            // Cells in parallel add their conductances: two of 20 mΩ give 1 / (1/20 + 1/20) = 10
            // mΩ.
            conductance += 1.0 / *cells[i].irMohm;
        }
        EXPECT_NEAR(*g.irMohm, 1.0 / conductance, 1e-9);
    }
}

TEST(Matcher, ResistanceDecidesBetweenCellsOfTheSameCapacity) {
    // Every split is as good for capacity; only one puts a 10 and a 50 mΩ cell in each group.
    std::string error;
    const std::vector<MatchCell> mixed = {{"a", 3000, 10}, {"b", 3000, 50}, {"c", 3000, 10}, {"d", 3000, 50}};
    // Each pair holds 6000 mAh however the cells are split. Putting a with c and b with d gives 5
    // and 25 mΩ, while a 10 with a 50 gives 1 / (1/10 + 1/50) = 8.33 mΩ in both groups.
    const auto n = MatchPack(mixed, 2, 2, error);
    ASSERT_TRUE(n) << error;
    EXPECT_DOUBLE_EQ(n->spreadMah, 0.0);
    ASSERT_TRUE(n->irSpreadMohm);
    EXPECT_NEAR(*n->irSpreadMohm, 0.0, 1e-9); // each group one 10 and one 50 mΩ cell
}

TEST(Matcher, TakesTheCellsOfHighestCapacityAndRefusesTooFew) {
    const std::vector<MatchCell> cells = {
        {"low", 1000, {}}, {"a", 3000, {}}, {"b", 2900, {}}, {"c", 2950, {}}, {"d", 3010, {}}};
    std::string error;
    const auto m = MatchPack(cells, 2, 2, error);
    ASSERT_TRUE(m) << error;
    // Fatal, because the next line indexes the first unused entry.
    ASSERT_EQ(m->unused.size(), 1u);
    EXPECT_EQ(cells[m->unused[0]].id, "low");
    // None of these cells has a resistance, so the spread has to be absent rather than zero.
    EXPECT_FALSE(m->irSpreadMohm);
    // 3S2P needs six cells and there are five. The message is checked before the next call is
    // handed the same string.
    EXPECT_FALSE(MatchPack(cells, 3, 2, error));
    EXPECT_NE(error.find("needs 6 cells"), std::string::npos) << error;
    EXPECT_FALSE(MatchPack(cells, 0, 2, error));
}

TEST(Matcher, ASpareTakesACellsPlaceWhereThatNarrowsTheSpreadAndKeepsThePacksCapacity) {
    // The four highest make at best 5390 and 5000 mAh; the 2000 mAh spare in the 2390's place makes 5000 and 5000.
    const std::vector<MatchCell> cells = {
        {"a", 3000, {}}, {"spare", 2000, {}}, {"b", 2600, {}}, {"c", 2400, {}}, {"d", 2390, {}}};
    std::string error;
    // Without the spare the best split is 3000 + 2390 against 2600 + 2400, 390 mAh apart. The
    // weaker group already holds 5000, so 3000 + 2000 closes the gap without lowering the minimum.
    const auto m = MatchPack(cells, 2, 2, error);
    ASSERT_TRUE(m) << error;
    ExpectWholePack(*m, cells.size(), 2, 2);
    EXPECT_NEAR(m->spreadMah, 0.0, 1e-9);
    ASSERT_EQ(m->unused.size(), 1u);
    EXPECT_EQ(cells[m->unused[0]].id, "d");
    for (const auto& g : m->groups) {
        EXPECT_GE(g.capacityMah, 5000.0 - 1e-9); // the weakest group no weaker than without the spare
    }
    // A spare that would weaken the pack stays out.
    const std::vector<MatchCell> weak = {
        {"a", 3000, {}}, {"b", 2600, {}}, {"c", 2400, {}}, {"d", 2390, {}}, {"spare", 1000, {}}};
    // Here a group with the spare reaches at most 3000 + 1000 = 4000 mAh, below the 5000 of the
    // weakest group without it. The match therefore keeps 5390 and 5000, which is the 390 expected
    // below.
    const auto n = MatchPack(weak, 2, 2, error);
    ASSERT_TRUE(n) << error;
    ASSERT_EQ(n->unused.size(), 1u);
    EXPECT_EQ(weak[n->unused[0]].id, "spare");
    EXPECT_NEAR(n->spreadMah, 390.0, 1e-9);
}

// The ids carry what each format treats as special: markup, an ampersand and a quote for HTML; a
// comma and a leading equals sign for CSV.
TEST(PackExport, EscapesIdsInThePageAndTheCsv) {
    const std::vector<MatchCell> cells = {
        {"<b>x</b>&\"", 3000, 20}, {"=cmd|' /C calc'!A0", 3000, 20}, {"a,b", 2900, 20}, {"plain", 2900, 20}};
    std::string error;
    const auto m = MatchPack(cells, 2, 2, error);
    ASSERT_TRUE(m) << error;
    const std::string html = loadpanel::cells::PackHtml(cells, *m, 2, 2);
    EXPECT_EQ(html.find("<b>x</b>"), std::string::npos);
    // Each character is escaped exactly once. Replacing the ampersand after the angle brackets
    // would turn &lt; into &amp;lt; and fail here.
    EXPECT_NE(html.find("&lt;b&gt;x&lt;/b&gt;&amp;&quot;"), std::string::npos);
    const std::string csv = loadpanel::cells::PackCsv(cells, *m);
    EXPECT_NE(csv.find(",\"a,b\","), std::string::npos) << csv;
    // A spreadsheet takes a leading = as the start of a formula, and the apostrophe put before it
    // makes the field text. This id holds no comma or double quote, so it stays unquoted.
    EXPECT_NE(csv.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << csv;
    // Four cells give five line ends, one line more than there are cells.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
}

} // namespace
