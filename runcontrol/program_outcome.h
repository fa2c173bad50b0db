#pragma once
// What a program run leaves beside its log besides a capacity test's files (the program itself), and what the
// front ends are told at its end.

#include "capacity_files.h"
#include "program.h"
#include "program_engine.h"
#include "summary.h"

#include <string>
#include <vector>

namespace loadpanel::runcontrol {

// A finished (or recovered) program: the summary of the whole run, whose `program` holds the engine's results,
// and the same results at hand.
struct ProgramOutcome {
    capacity::Program program;
    capacity::Summary summary; // settings, counters, voltages, steps and cycles; its reason from the program's end
    capacity::EndCause cause = capacity::EndCause::kNone;
    int endStep = -1;         // the step it ended in (steps[endStep]); -1 before the first began
    bool interrupted = false; // a crash cut it short: endStep is the step it reached, its results are not known
    std::vector<capacity::StepResult> steps;
    std::vector<capacity::CycleResult> cycles;
    int writes = 0;
    int regulationWrites = 0;
};

// The outcome a summary with its program's results tells.
ProgramOutcome OutcomeOf(const capacity::Summary& summary);

// The program's file beside its log: "<log>.program.json", written at the start beside the settings journal.
std::string ProgramFileFor(const capacity::CapacityFiles& files);

// The step a data file's event column says was under way last: the index of its last "step_start:N"; -1 for none.
int LastStartedStep(const std::string& dataFilePath);

} // namespace loadpanel::runcontrol
