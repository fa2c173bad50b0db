#pragma once
// A test the program did not finish (a crash, a power cut): its settings file is there, its summary is not.
// At the next start the report can still be written, from the settings and the readings of the data file.

#include "capacity_files.h"
#include "program_outcome.h"
#include "run_lock.h"
#include "summary.h"

#include <string>
#include <vector>

namespace loadpanel::runcontrol {

struct RecoveredRun {
    capacity::CapacitySettings settings;
    capacity::CapacityFiles files;
    std::vector<protocol::Measurement> readings;
    capacity::Summary summary; // stop reason: interrupted
    RunLock lock;              // held from the reading back until its results are written
    // A discharge program's run (its program file beside the settings): the program, and for one a crash cut
    // short the step it reached. Its summary's `program` holds the same. Empty for a capacity test.
    std::optional<ProgramOutcome> program;
};

// The settings files in `folder` whose test has no summary, oldest name first; a test still running (its
// settings file locked by another process, or by a test of this one) is not among them.
std::vector<std::string> FindUnfinishedRuns(const std::string& folder);

// The summaries in `folder` that say their report is missing, oldest name first, a test held elsewhere left out.
std::vector<std::string> FindMissingReports(const std::string& folder);

// Reads a test back; false with the operator's message in `error` when its settings or data file cannot be read.
// The summary gets `reason`: interrupted for a test a crash left, the real one for loadctl's report helper.
// With `lock`, the test's lock is taken too, and a test held elsewhere is refused.
bool RecoverRun(const std::string& settingsPath, RecoveredRun& test, std::string& error,
                capacity::StopReason reason = capacity::StopReason::kInterrupted, bool lock = true);

// Reads back, under its lock, the test of a summary whose report is to be written again; the stop reason is the
// summary's. False with the operator's message in `error`.
bool RecoverReport(const std::string& summaryPath, RecoveredRun& test, std::string& error);

// What a crash or a failed report left in a folder, for the window's offer at start and loadctl recover alike.
struct RunToFinish {
    std::string path;        // the settings file of an unfinished test, or the summary of a missing report
    bool reportOnly = false; // the summary is there, the report is not
};
std::vector<RunToFinish> FindRunsToFinish(const std::string& folder);
bool RecoverRunToFinish(const RunToFinish& run, RecoveredRun& test, std::string& error);

} // namespace loadpanel::runcontrol
