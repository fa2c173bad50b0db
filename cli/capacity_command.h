#pragma once

#include "arguments.h"
#include "bus.h"
#include "commands.h"
#include "link.h"
#include "stop_reason.h"

#include <functional>
#include <memory>
#include <ostream>

namespace loadpanel::cli {

// loadctl test on an open port: one capacity test per address on the one line, with its own files. Progress goes
// to `out`, rewritten in place when `terminal`; the result of each test to `out`; messages to `err`. `done` gets the
// exit status once, when every test has ended.
std::unique_ptr<CommandRun> StartCapacity(const Invocation& in, session::Link& link, session::Bus& bus,
                                          std::ostream& out, std::ostream& err, bool terminal,
                                          std::function<void(int)> done);

// The status a finished test ends loadctl with: 0 by a rule or the module's cut-off, 4 by OPP, OTP or the
// temperature rule, 1 for a lost link, 130 when stopped by Ctrl-C.
int ExitStatusOf(capacity::StopReason reason);

} // namespace loadpanel::cli
