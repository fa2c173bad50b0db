#pragma once
// What a finished discharge program gives its summary and report: every step's result, every cycle's, the
// count of set-current writes, with the program itself for what each step was asked to do.

#include "program_engine.h"

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

struct ProgramResults {
    Program program;
    EndCause cause = EndCause::kNone; // the program's: kCompleted, a trip, a safety limit, kStopped
    int endStep = -1;                 // the step it ended in
    std::vector<StepResult> steps;    // in the order they ran; a loop's steps once per pass
    std::vector<CycleResult> cycles;
    int writes = 0;           // every set-current write
    int regulationWrites = 0; // of which CP and CR corrections
};

// The engine's results once it has ended (or as far as it got).
ProgramResults ProgramResultsOf(const ProgramEngine& engine);

// The cell's DC internal resistance as one figure: the median of the first pulse step that accepted a pulse
// (the charge the program began with, in the usual series); empty without one.
std::optional<double> FirstDcirMohm(const ProgramResults& results);

// Whether a pulse got as far as V2 and I2: rejected for a missing acknowledgement or no reading around the V2
// time, it has none.
bool PulseMeasured(const PulseResult& pulse);

// The method a pulse step's result is: "DCIR (1 s, ΔI)", with its V2 time.
std::string PulseMethod(const PulseParameters& parameters);

// The step of the program a result ran; nullptr for an index the program does not have.
const ProgramStep* StepOf(const ProgramResults& results, const StepResult& step);

} // namespace loadpanel::capacity
