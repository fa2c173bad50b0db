#pragma once
// The seam between the program and the chart window. Qt Charts costs the program's start more than it may, so
// the window lives in a plugin (loadpanel_chart) that chart_loader.h loads the first time a chart is opened;
// the program itself knows only this interface.

#include "measurement_store.h"

#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace loadpanel::chart {

// A step of a running program: shaded from its start to its end (NaN while it runs: to the last reading).
struct StepBand {
    double startMs = 0.0; // ms since the Unix epoch
    double endMs = 0.0;
    QString label; // "2 CP"
};

struct ChartHost {
    // Every message of the chart window goes through the program's one message box.
    std::function<void(QWidget* parent, const QString& text)> showMessage;
    // Where an export starts: the log folder (empty: the home folder).
    QString folder = QString();
    // The log's name, which an export's suggested name begins with (empty or unset: the data file's, if any).
    std::function<QString()> logName = nullptr;
    // Whether the live run goes on (unset: it does); once over, the time axis ends at the last reading.
    std::function<bool()> running = nullptr;
    // The steps of the program that runs or ran on these readings (unset or empty: none).
    std::function<std::vector<StepBand>()> steps = nullptr;
};

class ChartFactory {
public:
    virtual ~ChartFactory() = default;

    // A chart window of `store`, which it reads at most twice a second while it shows and which must outlive it.
    // For a data file, `owned` holds the readings (and `store` is *owned) and `fileName` names it in the title.
    virtual QWidget* CreateChartWindow(const protocol::MeasurementStore& store,
                                       std::unique_ptr<protocol::MeasurementStore> owned, const QString& fileName,
                                       ChartHost host, QWidget* parent) = 0;
};

} // namespace loadpanel::chart

#define LOADPANEL_CHART_FACTORY_IID "org.loadpanel.ChartFactory/2"
Q_DECLARE_INTERFACE(loadpanel::chart::ChartFactory, LOADPANEL_CHART_FACTORY_IID)
