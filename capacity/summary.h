#pragma once
// The result of a capacity test, computed from its kept numeric readings.

#include "capacity_settings.h"
#include "measurement.h"
#include "program_results.h"
#include "stop_reason.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

struct Summary {
    CapacitySettings settings; // label, presets, rules, open-circuit voltage, start
    std::int64_t startMs = 0;
    std::int64_t endMs = 0; // the last reading's time
    double durationS = 0.0;
    StopReason reason = StopReason::kNone;

    // Counters at the stop, carried over any counter reset the module made during the test.
    double capacityAh = 0.0;
    double energyWh = 0.0;
    std::optional<double> ratedPercent; // of the rated capacity, when one was given

    // Voltages under load (readings with the output on): their mean, the one at half the capacity
    // (interpolated), and the last.
    std::optional<double> meanVoltageV;
    std::optional<double> midpointVoltageV;
    std::optional<double> endVoltageV;

    // The module's internal resistance readings (zero means not measured): first, last and mean.
    std::optional<double> resistanceStartMohm;
    std::optional<double> resistanceEndMohm;
    std::optional<double> resistanceMeanMohm;

    std::optional<double> maxTemperatureC;
    std::size_t readings = 0;
    std::size_t gaps = 0; // stretches with no accepted reading longer than protocol::kGapMs
    double gapS = 0.0;    // their total length

    // The report (HTML and PDF) is not there whole yet: it failed, or is still being written. Kept in the file so
    // that it can be written again later.
    bool reportMissing = false;

    // A discharge program's steps, cycles and writes; empty for a capacity test.
    std::optional<ProgramResults> program;
};

// A reading taken with the output on and current flowing: the voltage figures and the discharge curve use
// only these.
bool UnderLoad(const protocol::Measurement& m);

Summary Summarize(const CapacitySettings& settings, const std::vector<protocol::Measurement>& readings,
                  StopReason reason);

// The language of the summary's texts: the operator's (i18n::Tr), or the Chinese they are written in (loadctl
// --lang zh, whose own messages stay English).
enum class SummaryTexts { kOperator, kChinese };

// The summary for scripts (UTF-8 JSON, docs/schema/summary.schema.json), with the settings inside it: figures at
// the module's resolution, derived ones (means, the midpoint, the share of the rated capacity) with one decimal
// more, and the stop reason's text in the language asked for. A program's summary has its steps and cycles in
// "program", which a capacity test's has not. "simulated" and "clock_factor" say whether the
// module was a simulation and how fast its clock ran (null for a real one).
std::string SummaryJson(const Summary& summary, SummaryTexts texts = SummaryTexts::kOperator);

// The version SummaryJson writes as "schema". The first files carried "version": 1 instead, with the same keys.
constexpr int kSummarySchema = 2;

// What writing a summary's report again needs from its file.
struct StoredSummary {
    StopReason reason = StopReason::kNone;
    std::string logName;
    bool reportMissing = false;            // false too in a file written before the field was
    std::optional<ProgramResults> program; // a program's steps and cycles, for writing its report again
};
// Reads a file SummaryJson wrote, of either version; nothing, with the reason in `error`, for anything else (a
// damaged program section too).
std::optional<StoredSummary> ReadSummaryJson(const std::string& text, std::string& error);

} // namespace loadpanel::capacity
