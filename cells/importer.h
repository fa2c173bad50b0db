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

// The SHA-256 of a file in hex; empty when it cannot be read.
std::string FileSha256(const std::string& path);

} // namespace loadpanel::cells
