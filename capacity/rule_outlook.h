#pragma once
// Which rule is on its way to ending a running test, for the window's indicator: each limit's progress from
// where the test began to where the rule fires, the module's own cut-off among them.

#include "capacity_settings.h"
#include "measurement.h"
#include "stop_reason.h"

#include <string>

namespace loadpanel::capacity {

struct RuleOutlook {
    StopReason reason = StopReason::kNone; // kTripUvlo for the module's cut-off
    std::string text;                      // "容量 ≥ 2.500 Ah"
    double progress = 0.0;                 // 0 at the start, 1 where it fires
};

// The rule with the most progress between the first reading and the latest; kNone without a limit to watch.
RuleOutlook LeadingRule(const CapacitySettings& settings, const protocol::Measurement& first,
                        const protocol::Measurement& latest);

} // namespace loadpanel::capacity
