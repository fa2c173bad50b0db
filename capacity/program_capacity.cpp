/*
 * Translates between the capacity test and the program engine in both directions. Settings become
 * a program with a single constant-current step, and the pair of causes with which such a program
 * ends becomes one stop reason.
 */
#include "program_capacity.h"

namespace loadpanel::capacity {

Program CapacityProgram(const CapacitySettings& settings) {
    const StopRules& rules = settings.rules;
    Program program;
    program.name = settings.label;
    program.ratedCapacityMah = settings.ratedCapacityMah;
    program.cutoffV = settings.cutoffV;
    program.powerLimitW = settings.powerLimitW;
    program.safety.maxTemperatureC = rules.temperatureC;
    ProgramStep step;
    step.kind = StepKind::kCc;
    step.current.amperes = settings.currentA;
    EndConditions& until = step.until;
    until.voltageBelowV = rules.voltageAtOrBelowV;
    until.voltageReadings = rules.voltageReadings;
    until.capacityAh = rules.capacityAh;
    until.energyWh = rules.energyWh;
    until.timeS = rules.durationS;
    until.cutoff = rules.protectionTrip;
    // Without the collapse rule currentBelowA stays empty, which leaves that end condition off
    // whatever the reading count says.
    if (rules.currentCollapse) {
        until.currentBelowA = rules.collapseBelowA;
        until.currentReadings = rules.collapseReadings;
    }
    program.steps.push_back(step);
    return program;
}

StopReason StopReasonOfEnd(EndCause programCause, EndCause stepCause) {
    // A completed program says nothing about why its step ended, so the step's cause decides:
    // kCompleted with kCapacity gives kCapacity. Any other program cause wins, so kTripOtp with
    // kTime gives kTripOtp.
    const EndCause cause = programCause == EndCause::kCompleted ? stepCause : programCause;
    switch (cause) {
    case EndCause::kCutoff:
    case EndCause::kTripUvlo:
        return StopReason::kTripUvlo;
    case EndCause::kTripOpp:
        return StopReason::kTripOpp;
    case EndCause::kTripOtp:
        return StopReason::kTripOtp;
    case EndCause::kOutputOff:
        return StopReason::kOutputOff;
    case EndCause::kCurrentBelow:
        return StopReason::kCurrentCollapse;
    case EndCause::kVoltageBelow:
    case EndCause::kSafetyVoltage:
        return StopReason::kVoltage;
    case EndCause::kSafetyTemperature:
        return StopReason::kTemperature;
    case EndCause::kCapacity:
        return StopReason::kCapacity;
    case EndCause::kEnergy:
        return StopReason::kEnergy;
    case EndCause::kTime:
    case EndCause::kSafetyTime:
        return StopReason::kDuration;
    case EndCause::kStopped:
        return StopReason::kOperator;
    // Causes without a case above, such as kDvdt or kPulsesDone, are not ones the capacity test
    // sets up, and come out as kNone.
    default:
        return StopReason::kNone;
    }
}

} // namespace loadpanel::capacity
