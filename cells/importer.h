#pragma once
// Existing tests' summaries into the library.

#include "library.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct ImportOptions {
    std::optional<double> ambientC; // the room's temperature during these tests, as the user gives it
    bool interrupted = false;       // a report recovered after a crash: the test did not end by a rule
    std::string bench{};            // where it ran, when the summary does not say
    std::optional<int> moduleAddress{};
};

struct ImportOutcome {
    int added = 0;
    int alreadyThere = 0;
    std::vector<std::string> refused; // "file: reason"
};

// Every *.summary.json under `folder`, in name order. A result's key is its data file's SHA-256 (the summary is
// rewritten when its report is), else the summary's, so a file imported twice is there once.
std::optional<ImportOutcome> ImportFolder(Library& library, const std::string& folder, const ImportOptions& options,
                                          const std::function<void(int done, int total)>& progress, std::string& error);

// One finished test's summary file (and its data file beside it) into the library: what a test, a program or a
// recovery stores when it ends. `added` false when it was there already.
bool ImportSummaryFile(Library& library, const std::string& path, const ImportOptions& options, bool& added,
                       std::string& error);

// The SHA-256 of a file in hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

} // namespace loadpanel::cells
