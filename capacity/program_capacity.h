#pragma once
// Today's capacity test as a one-step program: a constant current with the test's rules as the step's end
// conditions and its temperature limit as the program's.

#include "capacity_settings.h"
#include "program.h"
#include "program_end.h"
#include "stop_reason.h"

namespace loadpanel::capacity {

Program CapacityProgram(const CapacitySettings& settings);

// The capacity test's reason for how such a program ended: its own cause, or the step's for a completed one.
StopReason StopReasonOfEnd(EndCause programCause, EndCause stepCause);

} // namespace loadpanel::capacity
