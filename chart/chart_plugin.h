/*
 * Exposes the chart window to Qt's plugin system: the metadata carries the factory's interface ID,
 * and Q_INTERFACES lets qobject_cast find ChartFactory on the root object.
 */
#pragma once
// The chart plugin's root object.

#include "chart_factory.h"

#include <QObject>

namespace loadpanel::chart {

class ChartPlugin : public QObject, public ChartFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LOADPANEL_CHART_FACTORY_IID)
    Q_INTERFACES(loadpanel::chart::ChartFactory)
public:
    QWidget* CreateChartWindow(const protocol::MeasurementStore& store,
                               std::unique_ptr<protocol::MeasurementStore> owned, const QString& fileName,
                               ChartHost host, QWidget* parent) override;
};

} // namespace loadpanel::chart
