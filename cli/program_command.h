#pragma once

#include "arguments.h"
#include "bus.h"
#include "commands.h"
#include "link.h"
#include "program.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace loadpanel::cli {

// The program of loadctl run, read and checked: nothing, with each problem on `err` as "FILE: PATH (line N):
// message". A prompt step with no terminal to answer it is refused unless `--no-prompt` skips such steps.
std::optional<capacity::Program> ReadRunProgram(const Invocation& in, bool promptTerminal, std::ostream& err);

// loadctl run --check: the program read and checked without a port; its status 0 or 2.
int CheckRunProgram(const Invocation& in, std::ostream& out, std::ostream& err);

// loadctl run on an open port: the program on each address of the one line, each with its own files. Progress,
// results and messages go as loadctl test's do; `done` gets the exit status once, when every run has ended.
std::unique_ptr<CommandRun> StartProgram(const Invocation& in, session::Link& link, session::Bus& bus,
                                         std::ostream& out, std::ostream& err, bool terminal,
                                         std::function<void(int)> done);

} // namespace loadpanel::cli
