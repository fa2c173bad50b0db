/*
 * Gives a finished program the same Summary a capacity test gets. The engine's program becomes
 * settings and its end cause a stop reason, Summarize works from both and the readings, and the
 * engine's step results are attached last.
 */
#include "program_summary.h"

#include "program_capacity.h"

namespace loadpanel::capacity {

StopReason ProgramStopReason(EndCause programCause) {
    if (programCause == EndCause::kCompleted) {
        return StopReason::kCompleted;
    }
    return StopReasonOfEnd(programCause, EndCause::kNone);
}

CapacitySettings ProgramSettings(const Program& program, CapacitySettings base) {
    if (base.label.empty()) {
        base.label = program.name;
    }
    base.ratedCapacityMah = program.ratedCapacityMah;
    base.currentA = 0.0; // each step sets its own
    base.cutoffV = program.cutoffV;
    base.powerLimitW = program.powerLimitW;
    StopRules rules;
    rules.voltageAtOrBelowV = program.safety.minVoltageV;
    // A single reading at or below the safety voltage is enough to fire the rule.
    rules.voltageReadings = 1;
    rules.temperatureC = program.safety.maxTemperatureC;
    rules.durationS = program.safety.maxTimeS;
    rules.currentCollapse = false; // a step's own end condition, where it has one
    base.rules = rules;
    return base;
}

Summary SummarizeProgram(const ProgramEngine& engine, const CapacitySettings& base,
                         const std::vector<protocol::Measurement>& readings) {
    Summary summary =
        Summarize(ProgramSettings(engine.GetProgram(), base), readings, ProgramStopReason(engine.Cause()));
    // Summarize never fills this field; SummaryJson and SummaryRows tell a program from a capacity
    // test by it.
    summary.program = ProgramResultsOf(engine);
    return summary;
}

} // namespace loadpanel::capacity
