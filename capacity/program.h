#pragma once
// A discharge program: a list of steps, each with what it does, what ends it and what comes next, and the
// limits that hold for the whole program. The file format reads into this; the engine runs it.

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

enum class StepKind { kCc, kCp, kCr, kRest, kPulse, kMonitor, kPrompt, kLoop };

// "cc", "cp", ...; and the kind a word names (false for none).
const char* StepKindWord(StepKind kind);
bool StepKindOfWord(const std::string& word, StepKind& kind);

// A current in amperes, or as a multiple of the rated capacity (needs one; the check refuses it without).
struct Current {
    std::optional<double> amperes;
    std::optional<double> cRate;
};

// Any of these ends a step; each is off while empty.
struct EndConditions {
    std::optional<double> voltageBelowV; // at or below, for voltageReadings readings in a row
    std::optional<double> voltageAboveV; // at or above, likewise
    int voltageReadings = 3;
    std::optional<double> currentBelowA; // at or below while the output is on, for currentReadings in a row
    int currentReadings = 5;
    std::optional<double> timeS;
    std::optional<double> capacityAh; // taken during the step
    std::optional<double> energyWh;
    bool cutoff = true; // the module's own cut-off (its UVLO trip) ends a step that draws current
    // |dV/dt| by least squares over the window, once the step has lasted that long. The window must be long
    // enough for the module's 10 mV step to show the rate; empty: the shortest such, and at least 60 s.
    std::optional<double> dvdtBelowMvPerMin;
    std::optional<double> dvdtWindowS;
};

// The internal-resistance pulse series: I1 held, a step to I2, V2 taken a moment after the write.
struct PulseParameters {
    Current i1{std::nullopt, 0.2};
    Current i2{std::nullopt, 1.0};
    double holdS = 10.0;    // at I1 before each pulse
    int pulses = 3;         // pulses in the series
    double spacingS = 30.0; // at least this between pulse starts
    double v2AtS = 1.0;     // V2 this long after the write to I2 was acknowledged
    double pulseS = 2.0;    // I2 is held this long after the acknowledgement
    int meanReadings = 4;   // V1 and I1: the mean of this many readings before the step
    double leadMohm = 0.0;  // the leads' resistance, taken off each result
    int minDeltaSteps = 5;  // a pulse whose ΔV is under this many voltage steps is rejected
};

struct ProgramStep {
    std::string id; // optional; what a jump or a loop names
    StepKind kind = StepKind::kCc;
    Current current;            // cc
    double powerW = 0.0;        // cp
    double resistanceOhm = 0.0; // cr
    PulseParameters pulse;      // pulse
    std::string text;           // prompt: what the operator is asked
    EndConditions until;
    // What comes after: empty for the next step, "end" for the end, or the id of a step.
    std::string next;
    // loop: back to the step named `to`, until it has run `times` times in all or a cycle's capacity falls
    // below stopBelowPct of the first cycle's.
    std::string to;
    int times = 1;
    std::optional<double> stopBelowPct;
};

// Limits for the whole program; any of them ends it with the output off.
struct SafetyLimits {
    std::optional<double> minVoltageV; // while the load draws current
    std::optional<double> maxTemperatureC = 75.0;
    std::optional<double> maxTimeS;
};

// How often the host writes the set current for CP and CR: a change of at least deadbandPct of the current
// and at least deadbandA, and no sooner than minIntervalS after the last write.
struct Regulation {
    double deadbandPct = 1.0;
    double deadbandA = 0.010;
    double minIntervalS = 1.0;
};

struct Program {
    std::string name;
    std::optional<double> ratedCapacityMah;
    double cutoffV = 2.8;      // the module's cut-off, written with every set current
    double powerLimitW = 30.0; // the module's power limit, likewise; CP and CR stay under it
    SafetyLimits safety;
    Regulation regulation;
    std::vector<ProgramStep> steps;
};

// The module's limits the engine clamps to.
constexpr double kModuleMaxCurrentA = 5.0;
constexpr double kModuleMaxPowerW = 30.0;

// The dV/dt window a step uses, and the shortest that can tell its rate at the module's 10 mV.
double DvdtWindowS(const EndConditions& until);
double ShortestDvdtWindowS(double mvPerMin);

// A step's index by id, or -1.
int StepIndexOf(const Program& program, const std::string& id);

} // namespace loadpanel::capacity
