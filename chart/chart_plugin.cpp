/*
 * Builds the chart window for the program, passing ownership of `owned` and the host's callbacks
 * on to it; `store` stays a reference.
 */
#include "chart_plugin.h"

#include "chart_window.h"

namespace loadpanel::chart {

QWidget* ChartPlugin::CreateChartWindow(const protocol::MeasurementStore& store,
                                        std::unique_ptr<protocol::MeasurementStore> owned, const QString& fileName,
                                        ChartHost host, QWidget* parent) {
    return new ChartWindow(store, std::move(owned), fileName, std::move(host), parent);
}

} // namespace loadpanel::chart
