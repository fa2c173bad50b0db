#pragma once
// A finished discharge program's summary: the whole run's figures as a capacity test's, with its steps and
// cycles. The one call a runner makes; SummaryJson writes the result, report::WriteReportFiles its report.

#include "capacity_settings.h"
#include "measurement.h"
#include "program_engine.h"
#include "stop_reason.h"
#include "summary.h"

#include <vector>

namespace loadpanel::capacity {

// The capacity test's reason for how a program ended: kCompleted when its last step ran to its own end, else
// the trip, limit or stop that ended it (kStopped reads as the operator's; a runner that lost its link says so).
StopReason ProgramStopReason(EndCause programCause);

// The settings a program's summary embeds: `base` (label, open-circuit voltage, start, log, baud code, the
// simulated clock: what the host knows) with the program's name as the label when `base` has none, its rated
// capacity, cut-off and power limit, no single current (0) and its safety limits as the rules.
CapacitySettings ProgramSettings(const Program& program, CapacitySettings base);

// The summary of the engine's run over `readings` (every reading kept from the program's start).
Summary SummarizeProgram(const ProgramEngine& engine, const CapacitySettings& base,
                         const std::vector<protocol::Measurement>& readings);

} // namespace loadpanel::capacity
