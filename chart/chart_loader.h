#pragma once
// Loads the chart plugin: from <program folder>/../lib/loadpanel as installed, else from the build tree.

#include "chart_factory.h"

namespace loadpanel::chart {

// The plugin's factory, loaded once and kept for the program's life; nullptr with `error` when it cannot be.
ChartFactory* LoadChartFactory(QString& error);

} // namespace loadpanel::chart
