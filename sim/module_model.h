#pragma once

#include "registers.h"

#include <array>
#include <cstdint>

namespace loadpanel::sim {

// The battery on the load's terminals.
struct CellParameters {
    double capacityAh = 2.6;
    double resistanceOhm = 0.085; // ohmic: the voltage follows a current step at once
    // Relaxation: a polarization voltage that follows the current through polarizationOhm with this time
    // constant, so the voltage settles after a step. Off while relaxationS is 0.
    double relaxationS = 0.0;
    double polarizationOhm = 0.0;
    // What the module's mΩ register shows, as a real module's estimate differs from the cell; negative: the
    // true resistance.
    double reportedResistanceOhm = -1.0;
};

enum class WriteResult {
    Ok,
    IllegalAddress, // no such register, or one a write cannot reach
    IllegalValue,   // the register exists but does not take this value
};

constexpr int kRegisterCount = protocol::RegClear + 1; // 0..18; index = register number

// The load module with a lithium cell on its input: a pure model, advanced by an explicit clock so that
// tests can run a whole discharge without waiting. Register 0 is the module address on writes, which the
// Modbus slave owns, so this model only shows the current there.
class ModuleModel {
public:
    static constexpr double kAmbientC = 25.0;
    static constexpr double kOverTemperatureC = 85.0;
    static constexpr double kThermalResistanceKPerW = 3.5; // heatsink to air
    static constexpr double kThermalTimeConstantS = 60.0;
    static constexpr double kMaxStepS = 0.25; // longer advances are cut into steps of this size

    explicit ModuleModel(CellParameters cell = {});

    // Runs the model clock forward; protections are checked after every step.
    void Advance(double seconds);

    std::uint16_t Read(int reg) const;                           // 0..17; throws std::out_of_range otherwise
    std::array<std::uint16_t, kRegisterCount> Registers() const; // element 18 reads 0

    // A write as a Modbus master makes it (registers 1..18), checked first. Nothing changes unless Ok.
    WriteResult CheckWrite(int reg, std::uint16_t value) const;
    WriteResult Write(int reg, std::uint16_t value);
    // The same without the value check, so tests can set any register to any value (register 0..17).
    // Measured registers 0..2 are recomputed by the next step or write.
    void Poke(int reg, std::uint16_t value);

    double OpenCircuitVoltage() const;
    double StateOfCharge() const; // 1 full, 0 empty; below 0 when driven past empty
    double TemperatureC() const { return temperatureC_; }
    // The model's own truth, for tests: the charge taken from the cell since the start (a counter clear does
    // not reset it), the polarization voltage now, and the resistance a current step shows after `seconds`.
    double DrawnAh() const { return cellDrawnAs_ / 3600.0; }
    double PolarizationV() const { return polarizationV_; }
    double StepResistanceOhm(double seconds) const;
    bool OutputOn() const { return registers_[protocol::RegOutput] == 1; }

    // Open-circuit voltage of the cell at a state of charge; the knee below empty lets any cut-off trip.
    static double OpenCircuitVoltageAt(double stateOfCharge);

private:
    void Step(double seconds);
    void Refresh(); // measured registers and protections from the state
    void Trip(std::uint16_t status);
    double CurrentA() const;
    double TerminalVoltage() const;

    CellParameters cell_;
    std::array<std::uint16_t, kRegisterCount> registers_{};
    double cellDrawnAs_ = 0.0; // charge taken from the cell, A*s; a counter clear does not refill the cell
    double capacityMAs_ = 0.0; // counter behind registers 3/4, mA*s
    double energyMWs_ = 0.0;   // counter behind registers 5/6, mW*s
    double dischargeS_ = 0.0;  // time behind registers 10..12
    double temperatureC_ = kAmbientC;
    double polarizationV_ = 0.0;
};

} // namespace loadpanel::sim
