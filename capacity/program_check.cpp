/*
 * Checks a program and collects its problems instead of stopping at the first, so one run can
 * report several. Checker goes through the program's own fields, then the step ids, then each step
 * by its kind, and names each problem by a JSON path. The free functions below it resolve
 * currents, dV/dt windows, step ids and kind words. The checks rely on those same functions, so a
 * change to how a value is resolved also changes what is accepted.
 */
#include "program_check.h"

#include "preset_limits.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace loadpanel::capacity {

namespace {

// Serves one Run: problems_ is neither cleared beforehand nor kept afterwards in a useful state,
// and program_ is a reference, so the program must outlive the checker.
class Checker {
public:
    explicit Checker(const Program& program) : program_(program) {}

    std::vector<ProgramProblem> Run() {
        CheckProgramFields();
        if (program_.steps.empty()) {
            Problem("steps", "a program needs at least one step");
        }
        std::set<std::string> ids;
        for (std::size_t i = 0; i < program_.steps.size(); ++i) {
            const std::string& id = program_.steps[i].id;
            // Steps without an id may be many; only named ones must differ. insert reports false
            // for an id already in the set, so the problem lands on the later step. "end" is
            // reserved because `next` uses it for the end of the program.
            if (!id.empty() && (id == "end" || !ids.insert(id).second)) {
                Problem(StepPath(i) + ".id",
                        id == "end" ? "\"end\" names the end, not a step" : "the id \"" + id + "\" is used twice");
            }
        }
        for (std::size_t i = 0; i < program_.steps.size(); ++i) {
            CheckStep(i, program_.steps[i]);
        }
        return problems_;
    }

private:
    static std::string StepPath(std::size_t i) { return "steps[" + std::to_string(i) + "]"; }

    void Problem(std::string path, std::string message) { problems_.push_back({std::move(path), std::move(message)}); }

    // Adds the problem itself and returns whether the value passed, so callers can skip checks
    // that need a usable number. NaN and infinity fail as well as zero and negatives.
    bool Positive(const std::string& path, double value) {
        if (!(std::isfinite(value) && value > 0.0)) {
            Problem(path, "must be a number above 0");
            return false;
        }
        return true;
    }

    void Optional(const std::string& path, const std::optional<double>& value) {
        if (value) {
            Positive(path, *value);
        }
    }

    void CheckProgramFields() {
        // The ranges come from the preset limits: a value for which PresetRegister gives no
        // register is refused, and PresetRangeText words the message.
        if (!protocol::PresetRegister(protocol::kCutoffVoltageLimit, program_.cutoffV)) {
            Problem("cutoff_v", protocol::PresetRangeText(protocol::kCutoffVoltageLimit, program_.cutoffV));
        }
        if (!protocol::PresetRegister(protocol::kPowerLimitLimit, program_.powerLimitW)) {
            Problem("power_limit_w", protocol::PresetRangeText(protocol::kPowerLimitLimit, program_.powerLimitW));
        }
        Optional("rated_capacity_mah", program_.ratedCapacityMah);
        Optional("safety.min_voltage_v", program_.safety.minVoltageV);
        Optional("safety.max_temperature_c", program_.safety.maxTemperatureC);
        Optional("safety.max_time_s", program_.safety.maxTimeS);
        const Regulation& r = program_.regulation;
        // Written as the negation of the allowed range, because NaN fails both comparisons and is
        // then refused; testing for `< 0 || > 50` would let it through.
        if (!(r.deadbandPct >= 0.0 && r.deadbandPct <= 50.0)) {
            Problem("regulation.deadband_pct", "must be from 0 to 50");
        }
        // The field holds amperes while the file's path and message speak of milliamperes: 1.0
        // here is the 1000 in the text.
        if (!(r.deadbandA >= 0.0 && r.deadbandA <= 1.0)) {
            Problem("regulation.deadband_ma", "must be from 0 to 1000");
        }
        if (!(r.minIntervalS >= 0.0 && r.minIntervalS <= 3600.0)) {
            Problem("regulation.min_interval_s", "must be from 0 to 3600");
        }
    }

    // One current field pair: exactly one of amperes and C-rate, within the module's range once resolved.
    void CheckCurrent(const std::string& path, const std::string& name, const Current& current) {
        const std::string aPath = path + "." + name + "_a";
        const std::string cPath = path + "." + name + "_c";
        if (current.amperes && current.cRate) {
            Problem(cPath, "give " + name + "_a or " + name + "_c, not both");
            return;
        }
        if (!current.amperes && !current.cRate) {
            Problem(path, "needs " + name + "_a or " + name + "_c");
            return;
        }
        if (current.cRate) {
            if (!Positive(cPath, *current.cRate)) {
                return;
            }
            if (!program_.ratedCapacityMah) {
                Problem(cPath, "a C-rate needs rated_capacity_mah");
                return;
            }
        } else if (!Positive(aPath, *current.amperes)) {
            return;
        }
        // The range is tested on the resolved amperes, so a C-rate is judged by what it draws: 3 C
        // of 2000 mAh is tested as 6 A. The problem is put on whichever of the two fields was
        // given.
        const double amperes = CurrentA(program_, current);
        if (!protocol::PresetRegister(protocol::kSetCurrentLimit, amperes)) {
            Problem(current.cRate ? cPath : aPath, protocol::PresetRangeText(protocol::kSetCurrentLimit, amperes));
        }
    }

    // Only the target's existence matters here; a jump may lead backwards or to the step itself.
    // Empty and "end" need no target.
    void CheckJump(const std::string& path, const std::string& id) {
        if (!id.empty() && id != "end" && StepIndexOf(program_, id) < 0) {
            Problem(path, "no step has the id \"" + id + "\"");
        }
    }

    void CheckUntil(const std::string& path, const ProgramStep& step) {
        const EndConditions& u = step.until;
        Optional(path + ".voltage_v_below", u.voltageBelowV);
        Optional(path + ".voltage_v_above", u.voltageAboveV);
        Optional(path + ".time_s", u.timeS);
        Optional(path + ".capacity_ah", u.capacityAh);
        Optional(path + ".energy_wh", u.energyWh);
        Optional(path + ".dvdt_mv_per_min_below", u.dvdtBelowMvPerMin);
        // The window is compared only when both numbers are usable, since the shortest window
        // divides by the rate. At 7 mV/min the shortest is about 85.7 s, which the message rounds
        // up to 86. The 1e-9 keeps a window equal to the limit from failing through rounding.
        if (u.dvdtWindowS && Positive(path + ".dvdt_window_s", *u.dvdtWindowS) && u.dvdtBelowMvPerMin &&
            *u.dvdtBelowMvPerMin > 0.0 && *u.dvdtWindowS + 1e-9 < ShortestDvdtWindowS(*u.dvdtBelowMvPerMin)) {
            Problem(path + ".dvdt_window_s",
                    "is too short to tell the rate at the module's 10 mV: at least " +
                        std::to_string(static_cast<int>(std::ceil(ShortestDvdtWindowS(*u.dvdtBelowMvPerMin)))) + " s");
        }
        // Unlike the other thresholds this one may be 0, so Positive does not fit.
        if (u.currentBelowA && !(std::isfinite(*u.currentBelowA) && *u.currentBelowA >= 0.0)) {
            Problem(path + ".current_a_below", "must be a number from 0");
        }
        if (u.voltageReadings < 1) {
            Problem(path + ".voltage_readings", "must be at least 1");
        }
        if (u.currentReadings < 1) {
            Problem(path + ".current_readings", "must be at least 1");
        }
        const bool timed = u.timeS || u.dvdtBelowMvPerMin;
        // A rest with only a capacity, energy or current condition is refused. Either voltage
        // condition, a time or a dV/dt rate is enough.
        if (step.kind == StepKind::kRest && !timed && !u.voltageAboveV && !u.voltageBelowV) {
            Problem(path, "a rest needs time_s, dvdt_mv_per_min_below or a voltage to end it");
        }
    }

    void CheckPulse(const std::string& path, const PulseParameters& p) {
        CheckCurrent(path, "i1", p.i1);
        CheckCurrent(path, "i2", p.i2);
        // Compared after resolving, so amperes and C-rates may be mixed: with 2000 mAh, i1 at 0.2
        // C is 0.4 A and i2 at 1 A is above it. A pair with neither field is left to CheckCurrent.
        if ((p.i1.amperes || p.i1.cRate) && (p.i2.amperes || p.i2.cRate) &&
            !(CurrentA(program_, p.i2) > CurrentA(program_, p.i1))) {
            Problem(path + ".i2_a", "the pulse current must be above i1");
        }
        if (p.pulses < 1 || p.pulses > 100) {
            Problem(path + ".pulses", "must be from 1 to 100");
        }
        Positive(path + ".hold_s", p.holdS);
        // V2 is taken while I2 is still held, so the pulse must last longer than the moment of the
        // reading; equal times are refused.
        if (Positive(path + ".v2_at_s", p.v2AtS) && Positive(path + ".pulse_s", p.pulseS) && p.pulseS <= p.v2AtS) {
            Problem(path + ".pulse_s", "must be longer than v2_at_s");
        }
        // Spacing runs from one pulse start to the next and must hold both the pulse and the next
        // hold: the defaults need 10 + 2 = 12 s and have 30.
        if (!(p.spacingS >= p.holdS + p.pulseS)) {
            Problem(path + ".spacing_s", "must be at least hold_s + pulse_s");
        }
        if (p.meanReadings < 1) {
            Problem(path + ".mean_readings", "must be at least 1");
        }
        if (!(p.leadMohm >= 0.0)) {
            Problem(path + ".lead_mohm", "must not be negative");
        }
        if (p.minDeltaSteps < 0) {
            Problem(path + ".min_delta_steps", "must not be negative");
        }
    }

    void CheckStep(std::size_t i, const ProgramStep& step) {
        const std::string path = StepPath(i);
        // Done before the switch so that loops, which return early, have their `next` checked too.
        CheckJump(path + ".next", step.next);
        switch (step.kind) {
        case StepKind::kCc:
            CheckCurrent(path, "current", step.current);
            break;
        case StepKind::kCp:
            // Compared with this program's own limit, not the module's maximum: 25 W is refused
            // when powerLimitW is 20.
            if (Positive(path + ".power_w", step.powerW) && step.powerW > program_.powerLimitW) {
                Problem(path + ".power_w", "is above the module's power limit power_limit_w");
            }
            break;
        case StepKind::kCr:
            Positive(path + ".resistance_ohm", step.resistanceOhm);
            break;
        case StepKind::kPulse:
            CheckPulse(path, step.pulse);
            break;
        case StepKind::kPrompt:
            if (step.text.empty()) {
                Problem(path + ".text", "a prompt needs the text the operator reads");
            }
            break;
        case StepKind::kLoop: {
            const int to = StepIndexOf(program_, step.to);
            if (step.to.empty() || to < 0) {
                Problem(path + ".to", "must name an earlier step by its id");
            } else if (to >= static_cast<int>(i) ||
                       program_.steps[static_cast<std::size_t>(to)].kind == StepKind::kLoop) {
                Problem(path + ".to", "must name an earlier step that is not a loop");
            }
            if (step.times < 1) {
                Problem(path + ".times", "must be at least 1");
            }
            if (step.stopBelowPct && !(*step.stopBelowPct > 0.0 && *step.stopBelowPct <= 100.0)) {
                Problem(path + ".stop_below_pct", "must be above 0 and at most 100");
            }
            return; // a loop takes no time: it has no end conditions
        }
        case StepKind::kRest:
        case StepKind::kMonitor:
            break;
        }
        CheckUntil(path + ".until", step);
    }

    const Program& program_;
    std::vector<ProgramProblem> problems_;
};

} // namespace

std::vector<ProgramProblem> CheckProgram(const Program& program) {
    return Checker(program).Run();
}

// Amperes win if both are set, though the check refuses that pair. For a C-rate, 0.2 of 2500 mAh
// is 0.2 * 2500 / 1000 = 0.5 A.
double CurrentA(const Program& program, const Current& current) {
    if (current.amperes) {
        return *current.amperes;
    }
    if (current.cRate && program.ratedCapacityMah) {
        return *current.cRate * *program.ratedCapacityMah / 1000.0;
    }
    return 0.0;
}

// The rate must be above 0. At 5 mV/min a 10 mV step takes 10 / 5 * 60 = 120 s, and a shorter
// window could pass without the voltage reading moving at all.
double ShortestDvdtWindowS(double mvPerMin) {
    return 10.0 / mvPerMin * 60.0; // one voltage step over the window
}

// A given window is used unchanged. Otherwise the rate decides, with 60 s as the floor: 20 mV/min
// needs only 30 s and gets 60, while 4 mV/min gets 150.
double DvdtWindowS(const EndConditions& until) {
    if (until.dvdtWindowS) {
        return *until.dvdtWindowS;
    }
    return until.dvdtBelowMvPerMin && *until.dvdtBelowMvPerMin > 0.0
               ? std::max(60.0, ShortestDvdtWindowS(*until.dvdtBelowMvPerMin))
               : 60.0;
}

// An empty id never matches, since unnamed steps also have empty ids and the first of them would
// be found. With duplicate ids the first step wins.
int StepIndexOf(const Program& program, const std::string& id) {
    if (id.empty()) {
        return -1;
    }
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        if (program.steps[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* StepKindWord(StepKind kind) {
    switch (kind) {
    case StepKind::kCc:
        return "cc";
    case StepKind::kCp:
        return "cp";
    case StepKind::kCr:
        return "cr";
    case StepKind::kRest:
        return "rest";
    case StepKind::kPulse:
        return "pulse";
    case StepKind::kMonitor:
        return "monitor";
    case StepKind::kPrompt:
        return "prompt";
    case StepKind::kLoop:
        return "loop";
    }
    return "";
}

// Searches by StepKindWord, so both directions share one set of words. A new kind must be added to
// this list as well, or its word is not recognised. `kind` is left alone when nothing matches.
bool StepKindOfWord(const std::string& word, StepKind& kind) {
    for (StepKind k : {StepKind::kCc, StepKind::kCp, StepKind::kCr, StepKind::kRest, StepKind::kPulse,
                       StepKind::kMonitor, StepKind::kPrompt, StepKind::kLoop}) {
        if (word == StepKindWord(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

} // namespace loadpanel::capacity
