#pragma once
// A result for the library from a test's .summary.json, as written now or with the newer key names.

#include "records.h"

#include <optional>
#include <string>

namespace loadpanel::cells {

// The figures of the summary; the file's paths, SHA-256s and the result's key are the importer's. Nothing, with
// the reason in `error`, for a file that is not a finished test's summary.
std::optional<Result> ResultFromSummary(const std::string& text, std::string& error);

} // namespace loadpanel::cells
