#include "start_check.h"

#include <algorithm>

namespace loadpanel::capacity {

std::optional<StartRefusal> RefuseStart(const CapacitySettings& settings, double openCircuitV) {
    double endsAtV = settings.cutoffV;
    if (settings.rules.voltageAtOrBelowV) {
        endsAtV = std::max(endsAtV, *settings.rules.voltageAtOrBelowV);
    }
    // The same tolerance as the voltage rule: registers hold 10 mV steps.
    if (openCircuitV <= endsAtV + 1e-9) {
        return StartRefusal{openCircuitV, endsAtV};
    }
    return std::nullopt;
}

} // namespace loadpanel::capacity
