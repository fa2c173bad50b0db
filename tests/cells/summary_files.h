/*
 * Builds test summaries from a set of default figures, so a test changes only the fields it is
 * about. SummaryText turns the figures into JSON in either spelling, and WriteSummary puts that
 * text on disk under the name given.
 */
#pragma once
// Test summaries as the capacity test writes them, in today's keys or the newer spelling.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The defaults describe a finished test. Capacity is held in mAh whichever spelling is written.
struct SummaryFixture {
    std::string label = "cell-1";
    double capacityMah = 2500;
    double currentA = 1.0;
    double cutoffV = 3.0;
    std::int64_t endMs = 1'800'000'000'000;
    double resistanceMohm = 40;
    bool newKeys = false;
    std::string stopReason = "voltage";
    bool reportMissing = false;
};

inline std::string SummaryText(const SummaryFixture& f) {
    // The label and stop reason go in unescaped, so they must hold no quote or backslash. The
    // start is always one hour before `endMs`.
    const std::string common = "\"label\": \"" + f.label + "\", \"stop_reason\": \"" + f.stopReason +
                               "\", \"start_ms\": " + std::to_string(f.endMs - 3'600'000) +
                               ", \"end_ms\": " + std::to_string(f.endMs) +
                               ", \"report_missing\": " + (f.reportMissing ? "true" : "false") +
                               ", \"resistance_mean_mohm\": " + std::to_string(f.resistanceMohm);
    if (f.newKeys) {
        return "{\"schema\": 2, " + common + ", \"capacity_mah\": " + std::to_string(f.capacityMah) +
               ", \"current_a\": " + std::to_string(f.currentA) + ", \"cutoff_v\": " + std::to_string(f.cutoffV) +
               ", \"rated_capacity_mah\": 3000}\n";
    }
    // This spelling gives capacity in Ah, so 2634 mAh is written as 2.634000, and repeats the
    // label inside the nested settings.
    return "{\"format\": \"loadpanel-test-summary\", \"version\": 1, " + common +
           ", \"capacity_ah\": " + std::to_string(f.capacityMah / 1000.0) + ", \"settings\": {\"label\": \"" + f.label +
           "\", \"current_a\": " + std::to_string(f.currentA) + ", \"cutoff_v\": " + std::to_string(f.cutoffV) +
           ", \"rated_capacity_mah\": 3000}}\n";
}

// NAME.summary.json, and NAME.data.csv beside it when `data` is given.
inline void WriteSummary(const std::filesystem::path& folder, const std::string& name, const SummaryFixture& f,
                         const std::string& data = {}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (name + ".summary.json")) << SummaryText(f);
    // Empty data writes no file, which leaves a summary without its readings.
    if (!data.empty()) {
        std::ofstream(folder / (name + ".data.csv")) << data;
    }
}
