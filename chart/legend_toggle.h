#pragma once
// A click on a legend entry hides or shows its series; the entry stays, greyed, so it can be clicked back.

#include <functional>

#include <QChart>

namespace loadpanel::chart {

// For every entry not yet connected, so it can be called again after a series is added.
void LetLegendToggle(QChart* chart, std::function<void()> afterToggle);

} // namespace loadpanel::chart
