#pragma once
// When the host writes the set current again for a CP or CR step. The set current is one of the module's
// stored presets, so writes are bounded: a change inside the deadband or sooner than the minimum interval
// after the last write is not written.

#include "program.h"

#include <cstdint>
#include <optional>

namespace loadpanel::capacity {

class Regulator {
public:
    explicit Regulator(const Regulation& bounds) : bounds_(bounds) {}

    // The current to write now for `wantedA`, or nothing.
    std::optional<double> Decide(double wantedA, std::int64_t ms) const;
    void Wrote(double amperes, std::int64_t ms);
    void Restart() { last_.reset(); }

private:
    Regulation bounds_;
    std::optional<double> last_;
    std::int64_t lastMs_ = 0;
};

// The current a CP step draws at a voltage, and a CR step's; both within the module's 5 A and the power limit
// (and its 30 W), and at least the module's smallest set current.
double ConstantPowerA(double powerW, double voltageV, double powerLimitW);
double ConstantResistanceA(double resistanceOhm, double voltageV, double powerLimitW);

} // namespace loadpanel::capacity
