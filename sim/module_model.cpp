/*
 * Simulates the load module and the lithium cell it discharges, and shows the result as registers.
 * Advance cuts time into steps; Step adds up charge, energy and time, moves the temperature and
 * the relaxing voltage, then calls Refresh, which applies the trip limits and rewrites the reading
 * registers from the model's fields. Write checks a request and passes it to Poke, which changes
 * the field behind a register where there is one, as Refresh would overwrite the register alone.
 * Nothing here locks, so threads sharing a model need a lock of their own.
 */
#include "module_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace loadpanel::sim {

namespace {

// Open-circuit voltage of a lithium cell against its state of charge, full to empty.
struct OcvPoint {
    double soc;
    double volts;
};
constexpr OcvPoint kOcvCurve[] = {
    {0.00, 3.00}, {0.05, 3.45}, {0.10, 3.60}, {0.20, 3.70}, {0.30, 3.75}, {0.40, 3.79},
    {0.50, 3.82}, {0.60, 3.87}, {0.70, 3.92}, {0.80, 3.98}, {0.90, 4.06}, {1.00, 4.20},
};
// Past empty the voltage collapses from 3.00 V to 0 over this further share of the capacity,
// so that a discharge always ends in an under-voltage trip whatever the cut-off.
constexpr double kCollapseSoc = 0.02;

// Trip stores one of these at a time, and CheckWrite takes just these four values, not a
// combination such as 3.
constexpr std::uint16_t kStatusNone = 0;
constexpr std::uint16_t kStatusUvlo = 1;
constexpr std::uint16_t kStatusOpp = 2;
constexpr std::uint16_t kStatusOtp = 4;

constexpr std::uint16_t kMaxSetCurrentMa = 5000;   // 5 A
constexpr std::uint16_t kMaxSetVoltage10mV = 3000; // 30 V
constexpr std::uint16_t kMaxSetPower10mW = 3000;   // 30 W
constexpr std::uint16_t kMaxBaudCode = protocol::kBaudCodes - 1;

// Rounds to the nearest whole number and pins it to 16 bits: a reading too large shows 65535
// instead of wrapping, and a temperature below zero shows 0.
std::uint16_t ClampWord(double value) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// Rounds down, so a counter shows only units fully reached. The clamp comes before the cast
// because converting an out-of-range double to an integer is undefined.
std::uint32_t Count32(double value) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(value), 0.0, 4294967295.0));
}

void CheckRegister(int reg, int last) {
    if (reg < 0 || reg > last) {
        throw std::out_of_range("register number out of range");
    }
}

} // namespace

ModuleModel::ModuleModel(CellParameters cell) : cell_(cell) {
    // The comparisons are negated so that a NaN is refused too; capacityAh <= 0.0 would let it
    // through.
    if (!(cell.capacityAh > 0.0) || !(cell.resistanceOhm >= 0.0)) {
        throw std::invalid_argument("cell capacity must be positive and resistance not negative");
    }
    // A negative reported resistance is allowed: Refresh then shows the cell's own resistance.
    if (!(cell.relaxationS >= 0.0) || !(cell.polarizationOhm >= 0.0) || std::isnan(cell.reportedResistanceOhm)) {
        throw std::invalid_argument("relaxation and polarization must not be negative");
    }
    registers_[protocol::RegSetCurrent] = 2000; // 2.000 A
    registers_[protocol::RegSetVoltage] = 270;  // 2.70 V
    registers_[protocol::RegSetPower] = 2500;   // 25.00 W
    registers_[protocol::RegBaudCode] = 1;      // 9600
    registers_[protocol::RegOutput] = 0;
    Refresh();
}

double ModuleModel::OpenCircuitVoltageAt(double stateOfCharge) {
    if (stateOfCharge >= 1.0) {
        return kOcvCurve[std::size(kOcvCurve) - 1].volts;
    }
    if (stateOfCharge < 0.0) {
        // A charge of -0.01 leaves half the voltage, 1.50 V; from -0.02 down it stays at 0.
        const double collapse = std::max(0.0, 1.0 + stateOfCharge / kCollapseSoc);
        return kOcvCurve[0].volts * collapse;
    }
    // Interpolates between the first point at or above the charge and the one before it, so the
    // curve must stay in rising order. At 0.25 the points 0.20 and 0.30 give share 0.5 and 3.725
    // V.
    for (std::size_t i = 1; i < std::size(kOcvCurve); ++i) {
        const OcvPoint& upper = kOcvCurve[i];
        if (stateOfCharge <= upper.soc) {
            const OcvPoint& lower = kOcvCurve[i - 1];
            const double share = (stateOfCharge - lower.soc) / (upper.soc - lower.soc);
            return lower.volts + share * (upper.volts - lower.volts);
        }
    }
    // With the curve ending at 1.00, only a NaN gets past the loop.
    return kOcvCurve[std::size(kOcvCurve) - 1].volts;
}

// A 2.6 Ah cell holds 9360 As, so 4680 As drawn gives 0.5. The result goes below 0 past empty,
// which OpenCircuitVoltageAt turns into the collapse.
double ModuleModel::StateOfCharge() const {
    return 1.0 - cellDrawnAs_ / (cell_.capacityAh * 3600.0);
}

double ModuleModel::OpenCircuitVoltage() const {
    return OpenCircuitVoltageAt(StateOfCharge());
}

double ModuleModel::CurrentA() const {
    return OutputOn() ? registers_[protocol::RegSetCurrent] / 1000.0 : 0.0;
}

// A full cell at 2 A with 0.085 ohm shows 4.20 - 0.17 = 4.03 V before the polarization is taken
// off.
double ModuleModel::TerminalVoltage() const {
    return std::max(0.0, OpenCircuitVoltage() - CurrentA() * cell_.resistanceOhm - polarizationV_);
}

// Voltage drop per ampere, the given time after a current step from rest. With 0.085 and 0.030 ohm
// it starts at 0.085 and reaches about 0.104 after one time constant.
double ModuleModel::StepResistanceOhm(double seconds) const {
    if (cell_.relaxationS <= 0.0) {
        return cell_.resistanceOhm;
    }
    return cell_.resistanceOhm + cell_.polarizationOhm * (1.0 - std::exp(-seconds / cell_.relaxationS));
}

void ModuleModel::Advance(double seconds) {
    if (!(seconds >= 0.0)) {
        throw std::invalid_argument("the model clock only runs forward");
    }
    // Trips are tested once per step, so short steps keep the output from running far past a limit
    // during a long interval.
    while (seconds > 0.0) {
        const double step = std::min(seconds, kMaxStepS);
        Step(step);
        seconds -= step;
    }
}

void ModuleModel::Step(double seconds) {
    // Both are taken before anything changes, so the whole step runs at the load it began with; a
    // trip found at its end counts from the next step.
    const double currentA = CurrentA();
    const double powerW = TerminalVoltage() * currentA;
    if (OutputOn()) {
        cellDrawnAs_ += currentA * seconds;
        // Kept per second and divided by 3600 in Refresh: 2 A for 1800 s is 3600000 mAs, shown as
        // 1000 mAh.
        capacityMAs_ += currentA * 1000.0 * seconds;
        energyMWs_ += powerW * 1000.0 * seconds;
        dischargeS_ += seconds;
    }
    // First-order heatsink: the temperature settles at ambient + R_th * P with time constant tau.
    const double settled = kAmbientC + kThermalResistanceKPerW * powerW;
    // The exponential form cannot overshoot, however long the step. It also runs with the output
    // off, when the module cools towards ambient.
    temperatureC_ += (settled - temperatureC_) * (1.0 - std::exp(-seconds / kThermalTimeConstantS));
    if (cell_.relaxationS > 0.0) {
        // With the output off the target is 0, so the voltage recovers gradually after the load is
        // removed.
        const double target = currentA * cell_.polarizationOhm;
        polarizationV_ += (target - polarizationV_) * (1.0 - std::exp(-seconds / cell_.relaxationS));
    }
    Refresh();
}

void ModuleModel::Trip(std::uint16_t status) {
    registers_[protocol::RegOutput] = 0;
    registers_[protocol::RegStatus] = status;
}

void ModuleModel::Refresh() {
    // Trips come before the readings because they switch the output off. When several limits are
    // crossed at once, the first test that holds decides the status.
    if (OutputOn()) {
        const double volts = TerminalVoltage();
        const double watts = volts * CurrentA();
        // Set power counts in 10 mW: 25.1 W gives 2510 and trips a setting of 2500. Power must
        // exceed its limit, while voltage trips on reaching it.
        if (watts * 100.0 > registers_[protocol::RegSetPower]) {
            Trip(kStatusOpp);
        } else if (volts * 100.0 <= registers_[protocol::RegSetVoltage]) {
            Trip(kStatusUvlo);
        } else if (temperatureC_ >= kOverTemperatureC) {
            Trip(kStatusOtp);
        }
    }
    // Worked out again, since a trip above has brought the current to 0 and so raised the voltage.
    const double volts = TerminalVoltage();
    const double amps = CurrentA();
    registers_[protocol::RegCurrent] = ClampWord(amps * 1000.0);
    registers_[protocol::RegVoltage] = ClampWord(volts * 100.0);
    registers_[protocol::RegPower] = ClampWord(volts * amps * 1000.0);

    const std::uint32_t capacity = Count32(capacityMAs_ / 3600.0);
    const std::uint32_t energy = Count32(energyMWs_ / 3600.0);
    // 70000 mAh is split into 1 in the high word and 4464 in the low one.
    registers_[protocol::RegCapacityHigh] = static_cast<std::uint16_t>(capacity >> 16);
    registers_[protocol::RegCapacityLow] = static_cast<std::uint16_t>(capacity & 0xFFFFu);
    registers_[protocol::RegEnergyHigh] = static_cast<std::uint16_t>(energy >> 16);
    registers_[protocol::RegEnergyLow] = static_cast<std::uint16_t>(energy & 0xFFFFu);
    const double shownOhm = cell_.reportedResistanceOhm >= 0.0 ? cell_.reportedResistanceOhm : cell_.resistanceOhm;
    registers_[protocol::RegResistance] = ClampWord(shownOhm * 1000.0);
    registers_[protocol::RegTemperature] = ClampWord(temperatureC_);

    const std::uint32_t seconds = Count32(dischargeS_);
    // 3725 s shows as 1, 2 and 5. Hours are capped before narrowing, which would otherwise wrap
    // them.
    registers_[protocol::RegHours] = static_cast<std::uint16_t>(std::min<std::uint32_t>(seconds / 3600u, 65535u));
    registers_[protocol::RegMinutes] = static_cast<std::uint16_t>(seconds / 60u % 60u);
    registers_[protocol::RegSeconds] = static_cast<std::uint16_t>(seconds % 60u);
    // Clear is a command, not a state, so it reads back as 0.
    registers_[protocol::RegClear] = 0;
}

std::uint16_t ModuleModel::Read(int reg) const {
    CheckRegister(reg, protocol::RegOutput);
    return registers_[static_cast<std::size_t>(reg)];
}

std::array<std::uint16_t, kRegisterCount> ModuleModel::Registers() const {
    return registers_;
}

WriteResult ModuleModel::CheckWrite(int reg, std::uint16_t value) const {
    auto atMost = [value](std::uint16_t limit) { return value <= limit ? WriteResult::Ok : WriteResult::IllegalValue; };
    switch (reg) {
    case protocol::RegStatus:
        return value == kStatusNone || value == kStatusUvlo || value == kStatusOpp || value == kStatusOtp
                   ? WriteResult::Ok
                   : WriteResult::IllegalValue;
    case protocol::RegMinutes:
    case protocol::RegSeconds:
        return atMost(59);
    case protocol::RegSetCurrent:
        return atMost(kMaxSetCurrentMa);
    case protocol::RegSetVoltage:
        return atMost(kMaxSetVoltage10mV);
    case protocol::RegSetPower:
        return atMost(kMaxSetPower10mW);
    case protocol::RegBaudCode:
        return atMost(kMaxBaudCode);
    case protocol::RegOutput:
        return atMost(1);
    case protocol::RegClear:
        return value == 1 ? WriteResult::Ok : WriteResult::IllegalValue;
    default:
        // The remaining registers in this range take any 16-bit value. The test relies on the
        // order of the register numbers.
        return reg >= protocol::RegVoltage && reg < protocol::RegClear ? WriteResult::Ok : WriteResult::IllegalAddress;
    }
}

WriteResult ModuleModel::Write(int reg, std::uint16_t value) {
    const WriteResult result = CheckWrite(reg, value);
    if (result != WriteResult::Ok) {
        return result;
    }
    if (reg == protocol::RegClear) {
        // Only the shown totals are reset; cellDrawnAs_ stays, so clearing does not recharge the
        // cell.
        capacityMAs_ = 0.0;
        energyMWs_ = 0.0;
        dischargeS_ = 0.0;
        Refresh();
        return result;
    }
    Poke(reg, value);
    return result;
}

// Sets a register without the limits of CheckWrite; only a number outside the register range
// throws.
void ModuleModel::Poke(int reg, std::uint16_t value) {
    CheckRegister(reg, protocol::RegOutput);
    // The current totals are split up first so that writing one part keeps the others. Fractions
    // of a unit are dropped.
    const std::uint32_t capacity = Count32(capacityMAs_ / 3600.0);
    const std::uint32_t energy = Count32(energyMWs_ / 3600.0);
    const double whole = std::floor(dischargeS_);
    const double hours = std::floor(whole / 3600.0);
    const double minutes = std::floor(std::fmod(whole, 3600.0) / 60.0);
    const double secs = std::fmod(whole, 60.0);
    switch (reg) {
    case protocol::RegCapacityHigh:
        // With 70000 shown, writing 2 here gives 131072 + 4464 = 135536.
        capacityMAs_ = ((std::uint32_t{value} << 16) | (capacity & 0xFFFFu)) * 3600.0;
        break;
    case protocol::RegCapacityLow:
        capacityMAs_ = ((capacity & 0xFFFF0000u) | value) * 3600.0;
        break;
    case protocol::RegEnergyHigh:
        energyMWs_ = ((std::uint32_t{value} << 16) | (energy & 0xFFFFu)) * 3600.0;
        break;
    case protocol::RegEnergyLow:
        energyMWs_ = ((energy & 0xFFFF0000u) | value) * 3600.0;
        break;
    case protocol::RegResistance:
        // Changes the cell itself, so the terminal voltage moves too; the register keeps showing a
        // reported resistance if one is set.
        cell_.resistanceOhm = value / 1000.0;
        break;
    case protocol::RegTemperature:
        temperatureC_ = value;
        break;
    case protocol::RegHours:
        dischargeS_ = value * 3600.0 + minutes * 60.0 + secs;
        break;
    case protocol::RegMinutes:
        // At 3725 s, writing 10 minutes gives 3600 + 600 + 5 = 4205 s.
        dischargeS_ = hours * 3600.0 + value * 60.0 + secs;
        break;
    case protocol::RegSeconds:
        dischargeS_ = hours * 3600.0 + minutes * 60.0 + value;
        break;
    case protocol::RegOutput:
        // Switching on starts afresh: a trip shown from the last run is cleared.
        if (value == 1 && !OutputOn()) {
            registers_[protocol::RegStatus] = kStatusNone;
        }
        // The Refresh below can trip at once, so the output may be off again when this call
        // returns.
        registers_[protocol::RegOutput] = value;
        break;
    default:
        registers_[static_cast<std::size_t>(reg)] = value;
        break;
    }
    if (reg <= protocol::RegPower) {
        return; // a poked reading stays until the next step
    }
    Refresh();
}

} // namespace loadpanel::sim
