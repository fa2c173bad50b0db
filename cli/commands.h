#pragma once

#include "arguments.h"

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

// Starts a checked command line on the event loop; data goes to `out`, messages to `err`, and `done` gets the exit
// status once, from the event loop or (for a command refused at once) from inside this call.
std::unique_ptr<CommandRun> StartCommand(const Invocation& invocation, std::ostream& out, std::ostream& err,
                                         std::function<void(int)> done);

} // namespace loadpanel::cli
