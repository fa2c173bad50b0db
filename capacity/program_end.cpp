#include "program_end.h"

namespace loadpanel::capacity {

const char* EndCauseWord(EndCause cause) {
    switch (cause) {
    case EndCause::kNone:
        return "";
    case EndCause::kVoltageBelow:
        return "voltage_below";
    case EndCause::kVoltageAbove:
        return "voltage_above";
    case EndCause::kCurrentBelow:
        return "current_below";
    case EndCause::kTime:
        return "time";
    case EndCause::kCapacity:
        return "capacity";
    case EndCause::kEnergy:
        return "energy";
    case EndCause::kCutoff:
        return "cutoff";
    case EndCause::kDvdt:
        return "dvdt";
    case EndCause::kPulsesDone:
        return "pulses_done";
    case EndCause::kOperatorNext:
        return "operator_next";
    case EndCause::kCompleted:
        return "completed";
    case EndCause::kTripUvlo:
        return "trip_uvlo";
    case EndCause::kTripOpp:
        return "trip_opp";
    case EndCause::kTripOtp:
        return "trip_otp";
    case EndCause::kOutputOff:
        return "output_off";
    case EndCause::kSafetyVoltage:
        return "safety_voltage";
    case EndCause::kSafetyTemperature:
        return "safety_temperature";
    case EndCause::kSafetyTime:
        return "safety_time";
    case EndCause::kStopped:
        return "stopped";
    }
    return "";
}

bool EndsProgram(EndCause cause) {
    return cause >= EndCause::kCompleted;
}

} // namespace loadpanel::capacity
