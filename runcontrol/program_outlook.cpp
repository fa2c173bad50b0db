/*
 * Estimates where a running program stands and when it will end. ProgressOf takes the engine's
 * latest step result, measures that step's end conditions against the readings since its start,
 * and turns them into a progress share. From that share comes the time the step still needs, and
 * RemainingAfterS adds the steps to come, using StepDurationS and PassesDone. An unknown duration
 * travels up as nullopt and leaves the end estimate empty. Nothing is kept between calls.
 */
#include "program_outlook.h"

#include "rule_outlook.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace loadpanel::runcontrol {

namespace {

using capacity::StepKind;

// A step's end conditions as a capacity test's rules, so that the test's one outlook judges them: its
// counters and its time taken from the step's start.
capacity::CapacitySettings RulesOfStep(const capacity::Program& program, const capacity::ProgramStep& step,
                                       std::int64_t startMs, bool load) {
    capacity::CapacitySettings settings;
    // A step that draws no current gets a 0 V cutoff and, below, no protection trip, whatever the
    // program asks for.
    settings.cutoffV = load ? program.cutoffV : 0.0;
    settings.startMs = startMs;
    capacity::StopRules& rules = settings.rules;
    rules.voltageAtOrBelowV = step.until.voltageBelowV;
    rules.capacityAh = step.until.capacityAh;
    rules.energyWh = step.until.energyWh;
    rules.durationS = step.until.timeS;
    // Cleared in case default settings carry a limit; a temperature is not among the conditions
    // taken from the step.
    rules.temperatureC.reset();
    rules.protectionTrip = load && step.until.cutoff;
    return settings;
}

bool DrawsCurrent(StepKind kind) {
    return kind == StepKind::kCc || kind == StepKind::kCp || kind == StepKind::kCr || kind == StepKind::kPulse;
}

// How long a step that has not run yet should take: as it took last time, else its time limit, else a pulse
// series' own length; nothing when only the cell can tell.
std::optional<double> StepDurationS(const capacity::ProgramEngine& engine, int index) {
    const std::vector<capacity::StepResult>& results = engine.Steps();
    // Newest result first, so a step repeated by a loop is judged by its latest finished pass; a
    // result without an end time is still running and is passed over.
    for (auto it = results.rbegin(); it != results.rend(); ++it) {
        if (it->index == index && it->endMs > 0) {
            return it->DurationS();
        }
    }
    const capacity::ProgramStep& step = engine.GetProgram().steps[static_cast<std::size_t>(index)];
    if (step.until.timeS) {
        return step.until.timeS;
    }
    if (step.kind == StepKind::kPulse) {
        const capacity::PulseParameters& p = step.pulse;
        // Pulses start spacingS apart, or hold plus pulse when that is longer. With a 10 s hold, 2
        // s pulses, 30 s spacing and 3 pulses: 10 + 30 * 2 + 2 = 72 s.
        const double each = std::max(p.spacingS, p.holdS + p.pulseS);
        return p.holdS + each * std::max(0, p.pulses - 1) + p.pulseS;
    }
    return std::nullopt;
}

// The passes a loop has completed in its current run.
int PassesDone(const capacity::ProgramEngine& engine, int loopIndex) {
    const capacity::ProgramStep& loop = engine.GetProgram().steps[static_cast<std::size_t>(loopIndex)];
    for (auto it = engine.Cycles().rbegin(); it != engine.Cycles().rend(); ++it) {
        if (it->loopStep == loopIndex) {
            // A count that has reached loop.times belongs to a finished run, so a repeat of the
            // loop starts from 0: with times 3, cycle 2 gives 2 and cycle 3 gives 0.
            return it->cycle < loop.times ? it->cycle : 0;
        }
    }
    return 0;
}

// The time the steps after `index` should take, walked in order with each loop's passes still to come.
std::optional<double> RemainingAfterS(const capacity::ProgramEngine& engine, int index) {
    const std::vector<capacity::ProgramStep>& steps = engine.GetProgram().steps;
    double total = 0.0;
    for (int i = index + 1; i < static_cast<int>(steps.size()); ++i) {
        const capacity::ProgramStep& step = steps[static_cast<std::size_t>(i)];
        if (!step.next.empty()) {
            return std::nullopt; // a jump: the order is the cell's to tell
        }
        if (step.kind == StepKind::kLoop) {
            const int to = capacity::StepIndexOf(engine.GetProgram(), step.to);
            // One pass is taken off because the walk and the running step already account for the
            // current one. With times 5 and 2 passes done, 2 more bodies are added.
            const int passes = step.times - PassesDone(engine, i) - 1;
            double body = 0.0;
            for (int j = to; j < i && passes > 0; ++j) {
                // An inner loop would need its own passes counted for the outer ones, so no
                // estimate is given.
                if (steps[static_cast<std::size_t>(j)].kind == StepKind::kLoop) {
                    return std::nullopt;
                }
                const std::optional<double> each = StepDurationS(engine, j);
                if (!each) {
                    return std::nullopt;
                }
                body += *each;
            }
            total += body * std::max(0, passes);
            continue;
        }
        const std::optional<double> each = StepDurationS(engine, i);
        if (!each) {
            return std::nullopt;
        }
        total += *each;
    }
    return total;
}

} // namespace

ProgramProgress ProgressOf(const capacity::ProgramEngine& engine, const protocol::MeasurementStore& store,
                           std::size_t firstReading, qint64 nowMs) {
    ProgramProgress progress;
    const capacity::Program& program = engine.GetProgram();
    progress.stepCount = static_cast<int>(program.steps.size());
    if (engine.Steps().empty()) {
        return progress;
    }
    const capacity::StepResult& result = engine.Steps().back();
    progress.step = result.index;
    progress.kind = result.kind;
    // A step that has ended is measured to its end time, so the elapsed times stop growing once
    // the program is over.
    const std::int64_t endMs = result.endMs > 0 ? result.endMs : nowMs;
    progress.stepElapsedS = static_cast<double>(endMs - result.startMs) / 1000.0;
    progress.elapsedS = static_cast<double>(endMs - engine.Steps().front().startMs) / 1000.0;
    if (!engine.Cycles().empty()) {
        progress.cycle = engine.Cycles().back().cycle;
    }
    const capacity::ProgramStep& step = program.steps[static_cast<std::size_t>(result.index)];

    // The later of the run's first reading and the step's start, so older readings in the store
    // can't serve as the baseline.
    const std::size_t from = std::max(firstReading, store.LowerBound(result.startMs));
    if (from < store.size()) {
        // The step's own counters against its first reading, as the test's outlook counts from zero.
        protocol::Measurement first = store[from];
        protocol::Measurement latest = store.back();
        latest.capacityMah = static_cast<std::uint32_t>(std::lround(result.capacityAh * 1000.0));
        latest.energyMwh = static_cast<std::uint32_t>(std::lround(result.energyWh * 1000.0));
        const capacity::CapacitySettings rules = RulesOfStep(program, step, result.startMs, DrawsCurrent(step.kind));
        const capacity::RuleOutlook outlook = capacity::LeadingRule(rules, first, latest);
        if (outlook.reason != capacity::StopReason::kNone) {
            progress.nextEnd = QString::fromStdString(outlook.text);
            progress.stepProgress = outlook.progress;
        }
        if (step.until.voltageAboveV && (!progress.stepProgress || *progress.stepProgress < 1.0)) {
            const double v0 = first.VoltageV();
            const double limit = *step.until.voltageAboveV;
            // From 3.0 V at the start to a 4.2 V limit, 3.6 V is 0.5; a limit at or under the
            // start voltage counts as reached, which also avoids dividing by zero.
            const double share = limit > v0 ? std::clamp((latest.VoltageV() - v0) / (limit - v0), 0.0, 1.0) : 1.0;
            if (!progress.stepProgress || share > *progress.stepProgress) {
                progress.stepProgress = share;
                progress.nextEnd = QCoreApplication::translate("loadpanel::runcontrol", "电压 ≥ %1 V")
                                       .arg(QString::number(limit, 'f', 2));
            }
        }
    }
    if (!progress.stepProgress && step.until.dvdtBelowMvPerMin) {
        progress.nextEnd = QCoreApplication::translate("loadpanel::runcontrol", "|dV/dt| < %1 mV/min")
                               .arg(QString::number(*step.until.dvdtBelowMvPerMin, 'g', 3));
    }
    // A pulse series with no time limit is measured by its length in time, which replaces any
    // condition chosen above.
    if (step.kind == StepKind::kPulse && !step.until.timeS) {
        if (const std::optional<double> total = StepDurationS(engine, result.index)) {
            progress.stepProgress = std::clamp(progress.stepElapsedS / *total, 0.0, 1.0);
            progress.nextEnd =
                QCoreApplication::translate("loadpanel::runcontrol", "脉冲 %1 次").arg(step.pulse.pulses);
        }
    }
    if (result.endMs > 0) {
        return progress; // over: nothing left to estimate
    }
    std::optional<double> stepLeftS;
    // Below 1 % the quotient is too coarse, and 0 would divide by zero. At 25 % after 60 s the
    // step needs 60 / 0.25 - 60 = 180 s more.
    if (progress.stepProgress && *progress.stepProgress >= 0.01) {
        stepLeftS = progress.stepElapsedS / *progress.stepProgress - progress.stepElapsedS;
    }
    const std::optional<double> afterS = RemainingAfterS(engine, result.index);
    if (stepLeftS && afterS) {
        progress.estimatedEndMs = nowMs + static_cast<qint64>(std::llround((*stepLeftS + *afterS) * 1000.0));
    }
    return progress;
}

} // namespace loadpanel::runcontrol
