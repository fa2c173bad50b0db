/*
 * Copies a program's outcome out of the engine into a plain struct, and answers the questions the
 * summary asks of it: the single resistance figure, whether a pulse has a V2, and which program
 * step a result belongs to.
 */
#include "program_results.h"

#include <cstdio>

namespace loadpanel::capacity {

ProgramResults ProgramResultsOf(const ProgramEngine& engine) {
    ProgramResults results;
    results.program = engine.GetProgram();
    results.cause = engine.Cause();
    results.endStep = engine.EndStep();
    results.steps = engine.Steps();
    results.cycles = engine.Cycles();
    results.writes = engine.Writes();
    results.regulationWrites = engine.RegulationWrites();
    return results;
}

std::optional<double> FirstDcirMohm(const ProgramResults& results) {
    for (const StepResult& step : results.steps) {
        if (step.pulse && step.pulse->medianMohm) {
            return step.pulse->medianMohm;
        }
    }
    return std::nullopt;
}

bool PulseMeasured(const PulseResult& pulse) {
    return pulse.rejected != "write_unacknowledged" && pulse.rejected != "no_reading_around_v2";
}

std::string PulseMethod(const PulseParameters& parameters) {
    char text[48];
    // %g drops trailing zeros, so 1.0 gives "1 s" and 0.5 gives "0.5 s".
    std::snprintf(text, sizeof text, "DCIR (%g s, ΔI)", parameters.v2AtS);
    return text;
}

const ProgramStep* StepOf(const ProgramResults& results, const StepResult& step) {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (step.index < 0 || static_cast<std::size_t>(step.index) >= results.program.steps.size()) {
        return nullptr;
    }
    return &results.program.steps[static_cast<std::size_t>(step.index)];
}

} // namespace loadpanel::capacity
