#pragma once
// The chart window (曲线): the time chart and the discharge curve on two tabs, a tool bar (复位缩放,
// 导出 PNG…, 导出 SVG…, 添加参考曲线…) and a readout line under them. It shows the live readings or a data
// file's, and takes in new readings at most twice a second while it is shown.

#include "chart_factory.h"
#include "reading_summary.h"

#include <QMainWindow>

#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QTabWidget;
class QTimer;
class QToolBar;

namespace loadpanel::chart {

class ChartPane;
class CurveChart;
class TimeChart;

class ChartWindow : public QMainWindow {
    Q_OBJECT
public:
    ChartWindow(const protocol::MeasurementStore& store, std::unique_ptr<protocol::MeasurementStore> owned,
                const QString& fileName, ChartHost host, QWidget* parent = nullptr);
    ~ChartWindow() override;

    TimeChart* timeChart() const { return time_; }
    CurveChart* curveChart() const { return curve_; }
    const ReadingSummary& summary() const { return *summary_; }

    // The steps behind the tool bar, callable by name (QMetaObject::invokeMethod) across the plugin boundary.
    Q_INVOKABLE bool AddReference(const QString& path);
    // `.png` or `.svg` is added to a path without it.
    Q_INVOKABLE bool ExportPng(const QString& path);
    Q_INVOKABLE bool ExportSvg(const QString& path);
    // The name an export suggests: the log's name and the view, in the log folder.
    Q_INVOKABLE QString SuggestedExport(const QString& extension) const;
    Q_INVOKABLE void ResetZoom();
    Q_INVOKABLE void Refresh();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The window's own captions in the language in use: when built, and after a change of language.
    void ShowTexts();
    ChartPane* CurrentPane() const;
    bool Export(const QString& path, const QByteArray& bytes);
    QString ChooseExportPath(const QString& title, const QString& filter, const QString& extension);

    std::unique_ptr<protocol::MeasurementStore> owned_;
    QString fileName_;
    const protocol::MeasurementStore& store_;
    std::unique_ptr<ReadingSummary> summary_; // the panes draw from it
    ChartHost host_;
    TimeChart* time_;
    CurveChart* curve_;
    QTabWidget* tabs_;
    QToolBar* tools_;
    std::vector<std::pair<QAction*, const char*>> actions_; // with their source texts
    QLabel* readout_;
    QTimer* refresh_;
};

} // namespace loadpanel::chart
