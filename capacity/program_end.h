#pragma once
// Why a step or a whole program ended, with a stable word for files and scripts.

#include <string>

namespace loadpanel::capacity {

enum class EndCause {
    kNone,
    // A step's own end conditions; the program goes on with what comes next.
    kVoltageBelow,
    kVoltageAbove,
    kCurrentBelow,
    kTime,
    kCapacity,
    kEnergy,
    kCutoff, // the module's own cut-off (UVLO)
    kDvdt,
    kPulsesDone,
    kOperatorNext, // the operator went on (a prompt, a monitor)
    // The whole program, with the output off.
    kCompleted, // its last step ended
    kTripUvlo,  // the module's cut-off where the step does not take it as its end
    kTripOpp,
    kTripOtp,
    kOutputOff, // found off while a step draws current
    kSafetyVoltage,
    kSafetyTemperature,
    kSafetyTime,
    kStopped, // from outside: the operator, a lost link
};

// "voltage_below", "trip_opp", ...; "" for kNone.
const char* EndCauseWord(EndCause cause);
// The cause a word names; false for none.
bool EndCauseOfWord(const std::string& word, EndCause& cause);
// The operator's text as its Chinese source, shown through i18n::Tr("loadpanel::capacity", ...); "" for kNone.
const char* EndCauseText(EndCause cause);
// True for a cause that ends the program rather than one step.
bool EndsProgram(EndCause cause);

} // namespace loadpanel::capacity
