#pragma once

#include "arguments.h"
#include "bus.h"
#include "capacity_files.h"
#include "commands.h"
#include "control.h"
#include "link.h"
#include "stop_reason.h"
#include "summary.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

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

class BusCapacityModule;

// A run's result line: "module 1: trip_uvlo after 1 h 2 min: 2.345 Ah, ...".
std::string ResultLine(std::uint8_t address, const capacity::Summary& summary);
// The files of a run that are there whole: a report that failed is not among them.
std::string WrittenFiles(const BusCapacityModule& module, const capacity::CapacityFiles& files,
                         const capacity::Summary& summary);

// A command from the broker while a test or a program runs is refused, as the window refuses it.
class CapacityRunsControl : public mqtt::ControlTarget {
public:
    explicit CapacityRunsControl(std::string busyText = "a capacity test is running")
        : busyText_(std::move(busyText)) {}
    bool CapacityRunning(int) const override;
    void Execute(int, const mqtt::ControlCommand&, std::function<void(const std::string&)> done) override;

private:
    std::string busyText_;
};

} // namespace loadpanel::cli
