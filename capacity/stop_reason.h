#pragma once
// Why a test ended. Each reason has a stable word (JSON, scripts, exit statuses) and the text the operator
// reads, both kept in one table.

namespace loadpanel::capacity {

enum class StopReason {
    kNone,     // still running
    kOperator, // stopped by hand
    kTripUvlo, // the module reported a protection trip
    kTripOpp,
    kTripOtp,
    kOutputOff,       // the output was found off although the test switched it on
    kCurrentCollapse, // no current while the output is on: the battery's own protection opened
    kVoltage,
    kTemperature,
    kCapacity,
    kEnergy,
    kDuration,
    kLinkLost,    // the module stayed silent past the reconnect time
    kInterrupted, // the program ended during the test; its report was made from the recovered data
    kCompleted,   // a discharge program ran its last step to that step's end
};

// "trip_uvlo", "capacity", ...; "" for kNone.
const char* StopReasonWord(StopReason reason);
// The operator's text as its Chinese source, as the summary file keeps it; shown through
// i18n::Tr("loadpanel::capacity", ...).
const char* StopReasonText(StopReason reason);
// The reason named by a word, or kNone.
StopReason StopReasonOfWord(const char* word);

} // namespace loadpanel::capacity
