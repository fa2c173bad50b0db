#pragma once

#include "arguments.h"
#include "module_bus.h"
#include "stop_reason.h"

#include <ostream>

namespace loadpanel::cli {

// loadctl test on an open port: one capacity test per address on the one line, with its own files. Progress goes
// to `out`, rewritten in place when `terminal`; the result of each test to `out`; messages to `err`. Returns the
// exit status.
int RunCapacity(const Invocation& in, session::Link& link, ModuleBus& bus, std::ostream& out, std::ostream& err,
                bool terminal);

// The status a finished test ends loadctl with: 0 by a rule or the module's cut-off, 4 by OPP, OTP or the
// temperature rule, 1 for a lost link, 130 when stopped by Ctrl-C.
int ExitStatusOf(capacity::StopReason reason);

} // namespace loadpanel::cli
