#pragma once
// A program run against the simulated module's model, without a serial line: a reading every 500 ms of
// model time; what the engine asks for is carried out 100 ms after the reading and acknowledged then. The
// model's own truth (its voltage, current and charge drawn) is kept beside every reading.

#include "module_model.h"
#include "preset_limits.h"
#include "program_engine.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace loadpanel::capacity {

struct TrueReading {
    protocol::Measurement reading;
    int step = -1;       // the engine's step when the reading was taken
    double voltsV = 0;   // the model's terminal voltage at that moment
    double amperesA = 0; // the current it drew
};

class ProgramBench {
public:
    static constexpr int kReadingMs = 500;
    static constexpr int kCarryMs = 100;

    ProgramBench(Program program, sim::CellParameters cell)
        : model_(cell), engine_(std::move(program)), resistanceOhm_(cell.resistanceOhm) {
        const Program& p = engine_.GetProgram();
        model_.Write(protocol::RegSetVoltage,
                     protocol::PresetRegister(protocol::kCutoffVoltageLimit, p.cutoffV).value());
        model_.Write(protocol::RegSetPower,
                     protocol::PresetRegister(protocol::kPowerLimitLimit, p.powerLimitW).value());
        model_.Write(protocol::RegClear, 1);
    }

    sim::ModuleModel& Model() { return model_; }
    const ProgramEngine& Engine() const { return engine_; }
    const std::vector<TrueReading>& Readings() const { return readings_; }
    const std::vector<HostAction>& LastActions() const { return last_; }
    // The charge the model gave from the start to where each step result began.
    const std::vector<double>& DrawnAtStepStart() const { return drawnAtStart_; }
    double DrawnAh() const { return model_.DrawnAh(); }

    // Runs until the program ends or `maxReadings` have been taken.
    void Run(int maxReadings = 200'000) {
        Carry(engine_.Start(Measure(), ms_));
        for (int i = 0; i < maxReadings && engine_.Running(); ++i) {
            TrueReading truth;
            truth.reading = Measure();
            truth.step = engine_.StepIndex();
            truth.voltsV = TrueVoltage();
            truth.amperesA = model_.OutputOn() ? model_.Read(protocol::RegSetCurrent) / 1000.0 : 0.0;
            readings_.push_back(truth);
            Carry(engine_.Feed(truth.reading));
        }
    }

    double TrueVoltage() const {
        const double amperes = model_.OutputOn() ? model_.Read(protocol::RegSetCurrent) / 1000.0 : 0.0;
        return model_.OpenCircuitVoltage() - amperes * resistanceOhm_ - model_.PolarizationV();
    }

private:
    protocol::Measurement Measure() const {
        const auto all = model_.Registers();
        std::array<std::uint16_t, 18> block{};
        std::copy(all.begin(), all.begin() + 18, block.begin());
        return protocol::MeasurementOf(block, ms_);
    }

    void Carry(const HostActions& actions) {
        while (drawnAtStart_.size() < engine_.Steps().size()) {
            drawnAtStart_.push_back(model_.DrawnAh()); // taken at the reading that began the step
        }
        int left = kReadingMs;
        if (!actions.empty()) {
            last_ = actions;
            Advance(kCarryMs);
            left -= kCarryMs;
            for (const HostAction& action : actions) {
                switch (action.kind) {
                case HostAction::Kind::kWriteCurrent:
                    if (model_.Write(protocol::RegSetCurrent, action.currentRegister) != sim::WriteResult::Ok) {
                        throw std::runtime_error("the model refused a set current");
                    }
                    break;
                case HostAction::Kind::kOutputOn:
                    model_.Write(protocol::RegOutput, 1);
                    break;
                case HostAction::Kind::kOutputOff:
                    model_.Write(protocol::RegOutput, 0);
                    break;
                case HostAction::Kind::kWaitOperator:
                case HostAction::Kind::kEnd:
                    break;
                }
            }
            engine_.Acknowledged(ms_);
        }
        Advance(left);
    }

    void Advance(int ms) {
        model_.Advance(ms / 1000.0);
        ms_ += ms;
    }

    sim::ModuleModel model_;
    ProgramEngine engine_;
    double resistanceOhm_;
    std::int64_t ms_ = 1'800'000'000'000;
    std::vector<TrueReading> readings_;
    std::vector<HostAction> last_;
    std::vector<double> drawnAtStart_;
};

} // namespace loadpanel::capacity
