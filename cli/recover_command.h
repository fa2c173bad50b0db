#pragma once
// loadctl recover and loadctl report: what a crash or a failed report left, finished from the files alone.

#include "arguments.h"

#include <ostream>

namespace loadpanel::cli {

// Journals in --folder become their workbooks; tests a crash cut short get their summary and report, and
// summaries that say their report is missing get it.
int RunRecover(const Invocation& in, std::ostream& out, std::ostream& err);

// The report of one summary, written again (the files already there whole are kept).
int RunReport(const Invocation& in, std::ostream& out, std::ostream& err);

} // namespace loadpanel::cli
