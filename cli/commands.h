#pragma once

#include "arguments.h"

#include <ostream>

namespace loadpanel::cli {

// Runs a checked command line; data goes to `out`, messages to `err`. Returns the exit status.
int RunCommand(const Invocation& invocation, std::ostream& out, std::ostream& err);

} // namespace loadpanel::cli
