#pragma once
// Programs the summary, report and picture tests run on the model, and the summary of such a run.

#include "program_bench.h"
#include "program_summary.h"

namespace loadpanel::capacity {

// A cell whose voltage relaxes after a step and whose mΩ register says 150 whatever it is.
inline sim::CellParameters RelaxingCellOf(double ohms) {
    sim::CellParameters cell;
    cell.resistanceOhm = ohms;
    cell.relaxationS = 30.0;
    cell.polarizationOhm = 0.030;
    cell.reportedResistanceOhm = 0.150;
    return cell;
}

// Three pulses from 0.2 A to 4.2 A (the leads' `leadMohm` taken off), a CP discharge at 6 W for `cpS` and a rest,
// twice round a loop.
inline Program PulseAndCyclesProgram(double leadMohm = 5.0, double cpS = 600) {
    Program program;
    program.name = "pulses and cycles";
    ProgramStep pulse;
    pulse.id = "ir";
    pulse.kind = StepKind::kPulse;
    pulse.pulse.i1 = Current{0.2, std::nullopt};
    pulse.pulse.i2 = Current{4.2, std::nullopt};
    pulse.pulse.leadMohm = leadMohm;
    ProgramStep cp;
    cp.kind = StepKind::kCp;
    cp.powerW = 6.0;
    cp.until.timeS = cpS;
    ProgramStep rest;
    rest.kind = StepKind::kRest;
    rest.until.timeS = 120;
    ProgramStep loop;
    loop.kind = StepKind::kLoop;
    loop.to = "ir";
    loop.times = 2;
    program.steps = {pulse, cp, rest, loop};
    return program;
}

// A rest, then a 5 A discharge the module's over-temperature protection ends mid-step, and a step never reached.
inline Program TripProgram() {
    Program program;
    program.safety.maxTemperatureC.reset(); // so the module's own over-temperature trips
    ProgramStep rest;
    rest.kind = StepKind::kRest;
    rest.until.timeS = 10;
    ProgramStep hot;
    hot.kind = StepKind::kCc;
    hot.current.amperes = 5.0;
    hot.until.timeS = 1200;
    ProgramStep after = hot;
    after.current.amperes = 0.5;
    program.steps = {rest, hot, after};
    return program;
}

inline std::vector<protocol::Measurement> ReadingsOf(const ProgramBench& bench) {
    std::vector<protocol::Measurement> readings;
    for (const TrueReading& r : bench.Readings()) {
        readings.push_back(r.reading);
    }
    return readings;
}

// The summary of a finished bench run, with what the host knows.
inline Summary SummaryOfRun(const ProgramBench& bench, const std::string& label = "cell 7") {
    CapacitySettings base;
    base.label = label;
    base.openCircuitV = 4.15;
    base.startMs = bench.Readings().empty() ? 0 : bench.Readings().front().reading.acceptedMs;
    base.logName = "cell7.xlsx";
    base.simulatedClock = 20.0;
    return SummarizeProgram(bench.Engine(), base, ReadingsOf(bench));
}

} // namespace loadpanel::capacity
