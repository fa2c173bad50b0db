#pragma once
// Runs a checked program: fed one accepted reading at a time (and told when the host carried out what it was
// asked), it answers with what the host must do. It does no I/O; the caller writes the set current as the
// preset block, switches the output, asks the operator, and records the end.

#include "measurement.h"
#include "program.h"
#include "program_end.h"
#include "program_pulse.h"
#include "program_regulation.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

struct HostAction {
    enum class Kind {
        kWriteCurrent, // the set current: currentA, as the register value currentRegister
        kOutputOn,
        kOutputOff,
        kWaitOperator, // show `text` and call Continue() when the operator goes on
        kEnd,          // the program is over: `cause`, at step `step`
    };
    Kind kind = Kind::kEnd;
    double currentA = 0.0;
    std::uint16_t currentRegister = 0;
    std::string text;
    EndCause cause = EndCause::kNone;
    int step = -1;
};
// In the order the host carries them out; empty: nothing to do.
using HostActions = std::vector<HostAction>;

struct StepResult {
    int index = 0;
    StepKind kind = StepKind::kCc;
    EndCause cause = EndCause::kNone;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    double capacityAh = 0.0; // taken during the step, from the module's counter
    double energyWh = 0.0;
    double meanVoltageV = 0.0;
    double meanPowerW = 0.0;
    int readings = 0;
    std::optional<PulseSummary> pulse;

    double DurationS() const { return static_cast<double>(endMs - startMs) / 1000.0; }
};

struct CycleResult {
    int loopStep = 0;
    int cycle = 1;           // 1 for the first pass
    double capacityAh = 0.0; // the steps of the pass together
    double energyWh = 0.0;
    double ofFirstPct = 100.0; // against the first pass; its fade is 100 less this
};

class ProgramEngine {
public:
    // The program must have passed CheckProgram; a program that has not fails loudly here.
    explicit ProgramEngine(Program program);
    ~ProgramEngine();

    // Begins the first step. `baseline` is the last reading before it (its counters are where the step's
    // capacity starts from); `ms` the moment the program starts.
    HostActions Start(const protocol::Measurement& baseline, std::int64_t ms);
    HostActions Feed(const protocol::Measurement& reading);
    // The host carried out the last actions; `ms` is when their last write was acknowledged. Until then the
    // step's rules that depend on the output wait, so a reading taken before a switch ends nothing; the safety
    // limits do not wait. A write that failed is the host's to end with Stop().
    void Acknowledged(std::int64_t ms);
    // The operator went on (ends a prompt or a monitor step).
    HostActions Continue(std::int64_t ms);
    // Ends the program from outside.
    HostActions Stop(EndCause cause, std::int64_t ms);

    bool Running() const { return running_; }
    int StepIndex() const { return step_; }
    EndCause Cause() const { return cause_; }
    int EndStep() const { return endStep_; }
    const Program& GetProgram() const { return program_; }
    const std::vector<StepResult>& Steps() const { return results_; }
    const std::vector<CycleResult>& Cycles() const { return cycles_; }
    int Writes() const { return writes_; }                     // every set-current write
    int RegulationWrites() const { return regulationWrites_; } // of which CP and CR corrections

private:
    HostActions BeginStep(int index, std::int64_t ms, HostActions actions);
    HostActions EndStep(EndCause cause, std::int64_t ms);
    HostActions EndProgram(EndCause cause, std::int64_t ms);
    void WriteCurrent(double amperes, std::int64_t ms, HostActions& actions);
    void Account(const protocol::Measurement& reading);
    EndCause Judge(const protocol::Measurement& reading);
    void Regulate(const protocol::Measurement& reading, HostActions& actions);
    std::optional<double> SlopeMvPerMin() const;
    int AfterLoop(int loopIndex);

    Program program_;
    bool running_ = false;
    int step_ = -1;
    EndCause cause_ = EndCause::kNone;
    int endStep_ = -1;
    bool outputOn_ = false;
    std::int64_t startMs_ = 0;
    std::int64_t pendingSinceMs_ = -1; // actions asked for and not yet acknowledged
    std::int64_t ackMs_ = 0;
    std::optional<protocol::Measurement> previous_;
    std::vector<StepResult> results_;
    std::vector<CycleResult> cycles_;
    std::vector<int> loopPasses_;       // per loop step: passes done
    std::vector<int> lastResultOfStep_; // per step: where its latest run is in results_
    std::vector<double> firstCycleAh_;  // per loop step
    int writes_ = 0;
    int regulationWrites_ = 0;
    double lastWrittenA_ = 0.0;
    Regulator regulator_;
    std::unique_ptr<PulseSeries> pulse_;
    // The running step's measures.
    double sumV_ = 0.0, sumP_ = 0.0;
    int lowRun_ = 0, highRun_ = 0, noCurrentRun_ = 0;
    std::deque<std::pair<std::int64_t, double>> window_; // (ms, V) for dV/dt
};

} // namespace loadpanel::capacity
