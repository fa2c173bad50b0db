#pragma once
// A test the program did not finish (a crash, a power cut): its settings file is there, its summary is not.
// At the next start the report can still be written, from the settings and the readings of the data file.

#include "capacity_files.h"
#include "summary.h"

#include <string>
#include <vector>

namespace loadpanel::runcontrol {

struct RecoveredRun {
    capacity::CapacitySettings settings;
    capacity::CapacityFiles files;
    std::vector<protocol::Measurement> readings;
    capacity::Summary summary; // stop reason: interrupted
};

// The settings files in `folder` whose test has no summary, oldest name first.
std::vector<std::string> FindUnfinishedRuns(const std::string& folder);

// Reads a test back; false with the operator's message in `error` when its settings or data file cannot be read.
// The summary gets `reason`: interrupted for a test a crash left, the real one for loadctl's report helper.
bool RecoverRun(const std::string& settingsPath, RecoveredRun& test, std::string& error,
                capacity::StopReason reason = capacity::StopReason::kInterrupted);

} // namespace loadpanel::runcontrol
