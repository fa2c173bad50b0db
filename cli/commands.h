#pragma once

#include "arguments.h"
#include "bus.h"
#include "link.h"
#include "watch_workbook.h"

#include <functional>
#include <memory>
#include <ostream>

namespace loadpanel::cli {

// A command under way; it lives until it has called its `done`.
class CommandRun {
public:
    virtual ~CommandRun() = default;
    virtual void Start() = 0;
};

// The parts of loadctl that need the capacity test's and the workbook's libraries (and so the system bus).
struct CommandParts {
    std::function<std::unique_ptr<CommandRun>(const Invocation& in, session::Link& link, session::Bus& bus,
                                              std::ostream& out, std::ostream& err, bool terminal,
                                              std::function<void(int)> done)>
        startCapacity;
    // recover, and report when `reportOnly`.
    std::function<std::unique_ptr<CommandRun>(const Invocation& in, std::ostream& out, std::ostream& err,
                                              bool reportOnly, std::function<void(int)> done)>
        startRecover;
    WorkbookOpener openWorkbook;
    // run: the program on the line, as startCapacity; and run --check, off the line.
    std::function<std::unique_ptr<CommandRun>(const Invocation& in, session::Link& link, session::Bus& bus,
                                              std::ostream& out, std::ostream& err, bool terminal,
                                              std::function<void(int)> done)>
        startProgram;
    std::function<int(const Invocation& in, std::ostream& out, std::ostream& err)> checkProgram;

    bool Complete() const { return startCapacity && startRecover && openWorkbook && startProgram && checkProgram; }
};

// Whether the command needs those parts: a capacity test, a program, recover, report, or a watch into a workbook.
bool NeedsAllParts(const Invocation& invocation);

// Starts a checked command line on the event loop; data goes to `out`, messages to `err`, and `done` gets the exit
// status once, from the event loop or (for a command refused at once) from inside this call. `parts` must outlive the
// run and hold what NeedsAllParts says.
std::unique_ptr<CommandRun> StartCommand(const Invocation& invocation, const CommandParts& parts, std::ostream& out,
                                         std::ostream& err, std::function<void(int)> done);

} // namespace loadpanel::cli
