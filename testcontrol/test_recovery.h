#pragma once
// A test the program did not finish (a crash, a power cut): its settings file is there, its summary is not.
// At the next start the report can still be written, from the settings and the readings of the data file.

#include "summary.h"
#include "test_files.h"

#include <string>
#include <vector>

namespace loadpanel::testcontrol {

struct RecoveredTest {
    testrun::TestSettings settings;
    testrun::TestFiles files;
    std::vector<protocol::Measurement> readings;
    testrun::Summary summary; // stop reason: interrupted
};

// The settings files in `folder` whose test has no summary, oldest name first.
std::vector<std::string> FindUnfinishedTests(const std::string& folder);

// Reads a test back; false with the operator's message in `error` when its settings or data file cannot be read.
// The summary gets `reason`: interrupted for a test a crash left, the real one for loadctl's report helper.
bool RecoverTest(const std::string& settingsPath, RecoveredTest& test, std::string& error,
                 testrun::StopReason reason = testrun::StopReason::kInterrupted);

} // namespace loadpanel::testcontrol
