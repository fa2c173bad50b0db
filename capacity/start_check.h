#pragma once
// Whether a test is worth starting on the cell as it stands: one already at or below where the test would end
// it has nothing left to give, and a run would end at once with an empty report.

#include "capacity_settings.h"

#include <optional>

namespace loadpanel::capacity {

struct StartRefusal {
    double openCircuitV = 0.0;
    double cutoffV = 0.0; // the highest voltage that would end the test: the module's cut-off or the voltage rule
};

// Empty when the test may start with this open-circuit voltage.
std::optional<StartRefusal> RefuseStart(const CapacitySettings& settings, double openCircuitV);

} // namespace loadpanel::capacity
