#pragma once
// The text of a run's summary file, for the writers that make and update it.

#include "summary.h"

#include <functional>
#include <string>

namespace loadpanel::runcontrol {

// The summary file's text; empty: the capacity test's own (capacity::SummaryJson). A program run adds its section.
using SummaryText = std::function<std::string(const capacity::Summary& summary, capacity::SummaryTexts texts)>;

} // namespace loadpanel::runcontrol
