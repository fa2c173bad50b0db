/*
 * Steps a load program forward one reading at a time and answers with the ordered actions the host
 * must carry out. Start opens the first step; after that Feed books a reading's charge and energy,
 * lets Judge look for an end, and either closes the step, closes the program or corrects the
 * current. Closing a step leads straight into BeginStep, which also resolves loops, so one call
 * can end one step and start the next. Actions stay pending until Acknowledged, and rules that
 * need a settled output wait for a reading taken later than that.
 */
#include "program_engine.h"

#include "preset_limits.h"
#include "program_check.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace loadpanel::capacity {

namespace {

using protocol::Measurement;

bool DrawsCurrent(StepKind kind) {
    return kind == StepKind::kCc || kind == StepKind::kCp || kind == StepKind::kCr || kind == StepKind::kPulse;
}

// The protection a set of events reports, as the program's cause; kNone for none.
EndCause TripCause(protocol::MeasurementEvents events, bool cutoffEndsStep) {
    // The order decides when one reading carries several events: the cut-off wins over the other
    // two. With cutoffEndsStep set it ends just the step, as a discharge down to the cut-off would
    // want.
    if ((events & protocol::kEventTripUvlo) != 0) {
        return cutoffEndsStep ? EndCause::kCutoff : EndCause::kTripUvlo;
    }
    if ((events & protocol::kEventTripOpp) != 0) {
        return EndCause::kTripOpp;
    }
    if ((events & protocol::kEventTripOtp) != 0) {
        return EndCause::kTripOtp;
    }
    return EndCause::kNone;
}

// An unset limit is never reached. The 1e-9 slack keeps a sum of small increments that lands a
// hair under the limit from needing one more reading.
bool Reached(const std::optional<double>& limit, double value) {
    return limit && value + 1e-9 >= *limit;
}

} // namespace

// regulator_ is built from the member program_, not from the parameter, which has been moved from
// by then. This relies on program_ being declared before regulator_ in the class.
ProgramEngine::ProgramEngine(Program program) : program_(std::move(program)), regulator_(program_.regulation) {
    const std::vector<ProgramProblem> problems = CheckProgram(program_);
    if (!problems.empty()) {
        throw std::invalid_argument("program not checked: " + problems.front().path + " " + problems.front().message);
    }
    // One slot per step, so a step index addresses these directly; -1 in lastResultOfStep_ means
    // the step has not run yet.
    loopPasses_.assign(program_.steps.size(), 0);
    lastResultOfStep_.assign(program_.steps.size(), -1);
    firstCycleAh_.assign(program_.steps.size(), 0.0);
}

ProgramEngine::~ProgramEngine() = default;

HostActions ProgramEngine::Start(const Measurement& baseline, std::int64_t ms) {
    if (running_ || !results_.empty()) {
        throw std::logic_error("a program engine runs once");
    }
    running_ = true;
    startMs_ = ms;
    ackMs_ = ms;
    // The baseline stands in as the previous reading, so the first Feed counts only charge added
    // after it, and a first CP or CR step has a voltage to compute its current from.
    previous_ = baseline;
    outputOn_ = baseline.outputOn;
    return BeginStep(0, ms, {});
}

// Closes one pass of a loop and returns the index to run next. The steps before the loop have
// already run once when it is first met, so with times = 3 passes 1 and 2 jump back and pass 3
// goes on: three runs in total.
int ProgramEngine::AfterLoop(int loopIndex) {
    const ProgramStep& loop = program_.steps[static_cast<std::size_t>(loopIndex)];
    const int to = StepIndexOf(program_, loop.to);
    const int pass = ++loopPasses_[static_cast<std::size_t>(loopIndex)];
    CycleResult cycle;
    cycle.loopStep = loopIndex;
    cycle.cycle = pass;
    // The pass covers the results from the target step's latest run to the end of results_. If the
    // target has no run, the range is empty and the sums stay zero.
    const int from = lastResultOfStep_[static_cast<std::size_t>(to)];
    for (std::size_t r = from < 0 ? results_.size() : static_cast<std::size_t>(from); r < results_.size(); ++r) {
        cycle.capacityAh += results_[r].capacityAh;
        cycle.energyWh += results_[r].energyWh;
    }
    double& first = firstCycleAh_[static_cast<std::size_t>(loopIndex)];
    if (pass == 1) {
        first = cycle.capacityAh;
    }
    // With 2.0 Ah in the first pass and 1.6 Ah now this gives 80. A first pass without charge
    // gives 100, which avoids dividing by zero.
    cycle.ofFirstPct = first > 0.0 ? 100.0 * cycle.capacityAh / first : 100.0;
    cycles_.push_back(cycle);
    // The comparison is strict, so 80 against a limit of 80 goes on. The first pass is its own
    // reference and cannot count as faded.
    const bool faded = pass >= 2 && loop.stopBelowPct && cycle.ofFirstPct < *loop.stopBelowPct;
    if (pass < loop.times && !faded) {
        return to;
    }
    loopPasses_[static_cast<std::size_t>(loopIndex)] = 0; // an outer loop may run it again
    return loopIndex + 1;
}

void ProgramEngine::WriteCurrent(double amperes, std::int64_t ms, HostActions& actions) {
    const std::optional<std::uint16_t> reg = protocol::PresetRegister(protocol::kSetCurrentLimit, amperes);
    if (!reg) {
        throw std::logic_error("set current outside the module's range: " + std::to_string(amperes));
    }
    HostAction write;
    write.kind = HostAction::Kind::kWriteCurrent;
    write.currentA = amperes;
    write.currentRegister = *reg;
    actions.push_back(write);
    ++writes_;
    // Both notes are made when the write is asked for, not when it is acknowledged; Regulate
    // compares its next value with lastWrittenA_.
    lastWrittenA_ = amperes;
    regulator_.Wrote(amperes, ms);
}

HostActions ProgramEngine::BeginStep(int index, std::int64_t ms, HostActions actions) {
    const int count = static_cast<int>(program_.steps.size());
    // Loop steps take no time and get no StepResult. Several in a row are resolved here until a
    // step that really runs, or the end of the program, is found.
    while (index < count && program_.steps[static_cast<std::size_t>(index)].kind == StepKind::kLoop) {
        index = AfterLoop(index);
    }
    if (index >= count) {
        HostActions end = EndProgram(EndCause::kCompleted, ms);
        actions.insert(actions.end(), end.begin(), end.end());
        return actions;
    }
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(index)];
    step_ = index;
    StepResult result;
    result.index = index;
    result.kind = step.kind;
    result.startMs = ms;
    results_.push_back(result);
    lastResultOfStep_[static_cast<std::size_t>(index)] = static_cast<int>(results_.size()) - 1;
    // Sums, runs, window and pulse series belong to one step. Left over, two low readings from the
    // last step would count towards this one's voltage rule.
    sumV_ = sumP_ = 0.0;
    lowRun_ = highRun_ = noCurrentRun_ = 0;
    window_.clear();
    regulator_.Restart();
    pulse_.reset();

    // No reading of this step exists yet, so CP and CR start from the last known voltage; Regulate
    // corrects the current once loaded readings arrive.
    const double volts = previous_ ? previous_->VoltageV() : 0.0;
    switch (step.kind) {
    case StepKind::kCc:
        WriteCurrent(CurrentA(program_, step.current), ms, actions);
        break;
    case StepKind::kCp:
        WriteCurrent(ConstantPowerA(step.powerW, volts, program_.powerLimitW), ms, actions);
        break;
    case StepKind::kCr:
        WriteCurrent(ConstantResistanceA(step.resistanceOhm, volts, program_.powerLimitW), ms, actions);
        break;
    case StepKind::kPulse:
        pulse_ = std::make_unique<PulseSeries>(step.pulse, CurrentA(program_, step.pulse.i1),
                                               CurrentA(program_, step.pulse.i2), program_.cutoffV);
        WriteCurrent(pulse_->Start(ms), ms, actions);
        break;
    case StepKind::kRest:
    case StepKind::kMonitor:
    case StepKind::kPrompt:
    case StepKind::kLoop:
        break;
    }
    // The switch comes after the current write in the list, so the load comes on with its new set
    // current. Between two steps that both draw current the output is left alone.
    const bool on = DrawsCurrent(step.kind);
    if (on != outputOn_) {
        HostAction output;
        output.kind = on ? HostAction::Kind::kOutputOn : HostAction::Kind::kOutputOff;
        actions.push_back(output);
        outputOn_ = on;
    }
    if (step.kind == StepKind::kPrompt) {
        HostAction wait;
        wait.kind = HostAction::Kind::kWaitOperator;
        wait.text = step.text;
        wait.step = index;
        actions.push_back(wait);
    }
    // Only real actions make the engine wait. A rest after a rest asks for nothing, and marking it
    // pending would wait for an acknowledgement with nothing behind it.
    if (!actions.empty()) {
        pendingSinceMs_ = ms;
    }
    return actions;
}

// Closes the running step, which is the last entry of results_, and begins its successor. A step
// without readings keeps its means at 0.
HostActions ProgramEngine::EndStep(EndCause cause, std::int64_t ms) {
    StepResult& result = results_.back();
    result.cause = cause;
    result.endMs = ms;
    if (result.readings > 0) {
        result.meanVoltageV = sumV_ / result.readings;
        result.meanPowerW = sumP_ / result.readings;
    }
    if (pulse_) {
        result.pulse = pulse_->Summary();
    }
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(step_)];
    int next = step_ + 1;
    // "end" becomes the index one past the last step, which BeginStep takes as completion; a named
    // step gives its index, and no name means the following one.
    if (step.next == "end") {
        next = static_cast<int>(program_.steps.size());
    } else if (!step.next.empty()) {
        next = StepIndexOf(program_, step.next);
    }
    return BeginStep(next, ms, {});
}

HostActions ProgramEngine::EndProgram(EndCause cause, std::int64_t ms) {
    // When the last step ended normally, EndStep has already closed its result, and its own cause
    // must not be overwritten by kCompleted. Only a step cut short is still open here.
    if (!results_.empty() && results_.back().endMs == 0 && results_.back().cause == EndCause::kNone) {
        StepResult& result = results_.back();
        result.cause = cause;
        result.endMs = ms;
        if (result.readings > 0) {
            result.meanVoltageV = sumV_ / result.readings;
            result.meanPowerW = sumP_ / result.readings;
        }
        if (pulse_) {
            result.pulse = pulse_->Summary();
        }
    }
    running_ = false;
    cause_ = cause;
    endStep_ = step_;
    HostActions actions;
    HostAction off; // always, whatever the engine believes the output to be
    off.kind = HostAction::Kind::kOutputOff;
    actions.push_back(off);
    outputOn_ = false;
    HostAction end;
    end.kind = HostAction::Kind::kEnd;
    end.cause = cause;
    end.step = step_;
    actions.push_back(end);
    pendingSinceMs_ = ms;
    return actions;
}

void ProgramEngine::Acknowledged(std::int64_t ms) {
    if (pendingSinceMs_ < 0) {
        return;
    }
    // Ignored when nothing is pending, so a repeated call cannot move ackMs_ forward and hold back
    // the settled rules.
    pendingSinceMs_ = -1;
    ackMs_ = ms;
    if (pulse_) {
        pulse_->Acknowledged(ms);
    }
}

void ProgramEngine::Account(const Measurement& reading) {
    StepResult& result = results_.back();
    if (previous_) {
        // From 1500 to 1503 mAh adds 3; from 1500 down to 2 adds 2, where a plain unsigned
        // subtraction would wrap to a huge number.
        const auto delta = [](std::uint32_t now, std::uint32_t before) {
            return now >= before ? now - before : now; // a counter that fell was cleared
        };
        result.capacityAh += delta(reading.capacityMah, previous_->capacityMah) / 1000.0;
        result.energyWh += delta(reading.energyMwh, previous_->energyMwh) / 1000.0;
    }
    ++result.readings;
    sumV_ += reading.VoltageV();
    sumP_ += reading.PowerW();
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(step_)];
    if (step.until.dvdtBelowMvPerMin) {
        window_.emplace_back(reading.acceptedMs, reading.VoltageV());
        const double windowMs = DvdtWindowS(step.until) * 1000.0;
        // Age is measured against the newest reading, which therefore stays in the window itself.
        while (!window_.empty() && static_cast<double>(reading.acceptedMs - window_.front().first) > windowMs) {
            window_.pop_front();
        }
    }
}

std::optional<double> ProgramEngine::SlopeMvPerMin() const {
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(step_)];
    // No slope until the step has run for a full window and three readings are held, so the first
    // moments after a change of load do not pass for a plateau.
    if (window_.size() < 3 ||
        static_cast<double>(window_.back().first - results_.back().startMs) < DvdtWindowS(step.until) * 1000.0) {
        return std::nullopt;
    }
    // Least squares over the window, in minutes from its first reading.
    double st = 0, sv = 0, stt = 0, stv = 0;
    const double n = static_cast<double>(window_.size());
    for (const auto& [ms, volts] : window_) {
        const double t = static_cast<double>(ms - window_.front().first) / 60000.0;
        st += t;
        sv += volts;
        stt += t * t;
        stv += t * volts;
    }
    // Readings of 4.000, 3.998 and 3.996 V at 0, 1 and 2 minutes give 3 * 5 - 3 * 3 = 6 here and
    // -0.012 / 6 * 1000 = -2 mV per minute below. Equal times give 0 and no slope.
    const double denominator = n * stt - st * st;
    if (denominator <= 0.0) {
        return std::nullopt;
    }
    return (n * stv - st * sv) / denominator * 1000.0;
}

// In the order of what says most about the end: the module's verdict, then the battery's, then the limits.
EndCause ProgramEngine::Judge(const Measurement& reading) {
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(step_)];
    const EndConditions& until = step.until;
    const StepResult& result = results_.back();
    const bool settled = pendingSinceMs_ < 0 && reading.acceptedMs > ackMs_;
    const bool load = DrawsCurrent(step.kind);
    const double volts = reading.VoltageV();
    if (load && settled) {
        const EndCause trip =
            TripCause(protocol::EventsBetween(previous_ ? &*previous_ : nullptr, reading), until.cutoff);
        if (trip != EndCause::kNone) {
            return trip;
        }
        // The output is off but no new event explains it. The reading is asked again without a
        // predecessor, and only if that names no trip is the cause kOutputOff.
        if (!reading.outputOn) {
            const EndCause shown = TripCause(protocol::EventsBetween(nullptr, reading), until.cutoff);
            return shown != EndCause::kNone ? shown : EndCause::kOutputOff;
        }
        // Counts consecutive readings: with currentReadings = 3, low, low, high, low gives 1, 2,
        // 0, 1 and the step goes on.
        noCurrentRun_ =
            until.currentBelowA && reading.CurrentA() <= *until.currentBelowA + 1e-9 ? noCurrentRun_ + 1 : 0;
        if (until.currentBelowA && noCurrentRun_ >= until.currentReadings) {
            return EndCause::kCurrentBelow;
        }
    }
    lowRun_ = until.voltageBelowV && volts <= *until.voltageBelowV + 1e-9 ? lowRun_ + 1 : 0;
    if (until.voltageBelowV && lowRun_ >= until.voltageReadings) {
        return EndCause::kVoltageBelow;
    }
    highRun_ = until.voltageAboveV && volts + 1e-9 >= *until.voltageAboveV ? highRun_ + 1 : 0;
    if (until.voltageAboveV && highRun_ >= until.voltageReadings) {
        return EndCause::kVoltageAbove;
    }
    const SafetyLimits& safety = program_.safety;
    // One reading below the limit is enough, but only under load; a cell at rest is not judged by
    // this limit.
    if (load && reading.outputOn && safety.minVoltageV && volts + 1e-9 < *safety.minVoltageV) {
        return EndCause::kSafetyVoltage;
    }
    // The subtraction offsets the slack Reached adds. This check waits for neither a load nor an
    // acknowledgement.
    if (Reached(safety.maxTemperatureC, reading.TemperatureC() - 1e-9)) {
        return EndCause::kSafetyTemperature;
    }
    if (Reached(until.capacityAh, result.capacityAh)) {
        return EndCause::kCapacity;
    }
    if (Reached(until.energyWh, result.energyWh)) {
        return EndCause::kEnergy;
    }
    if (Reached(until.timeS, static_cast<double>(reading.acceptedMs - result.startMs) / 1000.0)) {
        return EndCause::kTime;
    }
    if (Reached(safety.maxTimeS, static_cast<double>(reading.acceptedMs - startMs_) / 1000.0)) {
        return EndCause::kSafetyTime;
    }
    if (until.dvdtBelowMvPerMin) {
        const std::optional<double> slope = SlopeMvPerMin();
        // The size of the slope counts, not its sign, so -2 mV per minute ends a step whose limit
        // is 3.
        if (slope && std::fabs(*slope) < *until.dvdtBelowMvPerMin) {
            return EndCause::kDvdt;
        }
    }
    return EndCause::kNone;
}

void ProgramEngine::Regulate(const Measurement& reading, HostActions& actions) {
    const ProgramStep& step = program_.steps[static_cast<std::size_t>(step_)];
    const double volts = reading.VoltageV();
    const double wanted = step.kind == StepKind::kCp
                              ? ConstantPowerA(step.powerW, volts, program_.powerLimitW)
                              : ConstantResistanceA(step.resistanceOhm, volts, program_.powerLimitW);
    const std::optional<double> write = regulator_.Decide(wanted, reading.acceptedMs);
    // Two currents that round to the same register value are the same to the module, so no write
    // is spent on them.
    if (!write || protocol::PresetRegister(protocol::kSetCurrentLimit, *write) ==
                      protocol::PresetRegister(protocol::kSetCurrentLimit, lastWrittenA_)) {
        return;
    }
    WriteCurrent(*write, reading.acceptedMs, actions);
    ++regulationWrites_;
}

HostActions ProgramEngine::Feed(const Measurement& reading) {
    if (!running_) {
        return {};
    }
    // Account and Judge both compare with previous_, so it may be replaced only after them.
    Account(reading);
    const EndCause cause = Judge(reading);
    previous_ = reading;
    const std::int64_t ms = reading.acceptedMs;
    if (cause != EndCause::kNone) {
        return EndsProgram(cause) ? EndProgram(cause, ms) : EndStep(cause, ms);
    }
    HostActions actions;
    const StepKind kind = program_.steps[static_cast<std::size_t>(step_)].kind;
    const bool settled = pendingSinceMs_ < 0 && ms > ackMs_;
    if ((kind == StepKind::kCp || kind == StepKind::kCr) && settled && reading.outputOn) {
        Regulate(reading, actions);
    } else if (kind == StepKind::kPulse) {
        // The settled test is not applied to pulses; the series learns of acknowledgements through
        // Acknowledged.
        if (const std::optional<double> write = pulse_->Feed(reading)) {
            WriteCurrent(*write, ms, actions);
        }
        if (pulse_->Done()) {
            return EndStep(EndCause::kPulsesDone, ms);
        }
    }
    if (!actions.empty()) {
        pendingSinceMs_ = ms;
    }
    return actions;
}

HostActions ProgramEngine::Continue(std::int64_t ms) {
    if (!running_) {
        return {};
    }
    const StepKind kind = program_.steps[static_cast<std::size_t>(step_)].kind;
    // In other kinds of step the call does nothing, so a late click cannot cut a discharge short.
    if (kind != StepKind::kPrompt && kind != StepKind::kMonitor) {
        return {};
    }
    return EndStep(EndCause::kOperatorNext, ms);
}

HostActions ProgramEngine::Stop(EndCause cause, std::int64_t ms) {
    if (!running_) {
        return {};
    }
    // A cause that would end just a step is recorded as kStopped, since the whole program ends
    // here.
    return EndProgram(EndsProgram(cause) ? cause : EndCause::kStopped, ms);
}

} // namespace loadpanel::capacity
