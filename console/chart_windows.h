#pragma once
// The main window's chart windows: the live one (视图 → 曲线), made the first time it is asked for and kept,
// and one window for each data file opened (文件 → 打开数据…). Nothing of the chart is built, nor Qt Charts
// loaded, before the first of them.

#include "measurement_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "chart_factory.h"

namespace loadpanel::console {

class ChartWindows : public QObject {
    Q_OBJECT
public:
    // `live` is the session's readings; `owner` the main window, which the chart windows close with.
    ChartWindows(const protocol::MeasurementStore& live, QWidget* owner);
    ~ChartWindows() override; // every chart window goes first: they read `live`

    // Shows the live chart and brings it to the front; nullptr when the chart cannot be loaded (told).
    // `folder`, the log folder, is where its exports start, named after `logName` (the log being recorded);
    // while `running` says so (unset: always), its time axis leaves room ahead, and after that ends at the last
    // reading.
    QWidget* ShowLive(const QString& folder = QString(), std::function<bool()> running = nullptr,
                      std::function<QString()> logName = nullptr);
    // Reads a data file and shows it in a window of its own; nullptr when it is not one of ours, is damaged
    // (the message names the line) or the chart cannot be loaded.
    QWidget* OpenDataFile(const QString& path);
    // Asks for a data file, in `folder`, and opens it.
    void ChooseDataFile(const QString& folder);

    QWidget* Live() const { return live_; }
    // The steps of the window's program, shaded in the live chart.
    void SetStepBands(std::function<std::vector<chart::StepBand>()> bands) { bands_ = std::move(bands); }

private:
    chart::ChartFactory* Factory();

    const protocol::MeasurementStore& live_readings_;
    QWidget* owner_;
    chart::ChartFactory* factory_ = nullptr;
    QPointer<QWidget> live_;
    std::vector<QPointer<QWidget>> files_;
    std::function<std::vector<chart::StepBand>()> bands_;
};

} // namespace loadpanel::console
