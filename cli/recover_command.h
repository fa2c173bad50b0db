#pragma once
// loadctl recover and loadctl report: what a crash or a failed report left, finished from the files alone.

#include "arguments.h"
#include "commands.h"

#include <functional>
#include <memory>
#include <ostream>

namespace loadpanel::cli {

// recover (reportOnly false): journals in --folder become their workbooks; tests a crash cut short get their
// summary and report, and summaries that say their report is missing get it. report (reportOnly true): the report
// of one summary, written again (the files already there whole are kept). `done` gets the exit status once.
std::unique_ptr<CommandRun> StartRecover(const Invocation& in, std::ostream& out, std::ostream& err, bool reportOnly,
                                         std::function<void(int)> done);

} // namespace loadpanel::cli
