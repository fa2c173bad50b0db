#pragma once
// What the time chart and the discharge curve share: a chart in a ChartView, ranges that follow the run until
// the operator zooms or pans (and again after a reset), a fresh decimation whenever the range or the plot's
// width changes, and a crosshair with a readout where the pointer is. Before a zoom, a pan, a reset or a new
// width the lines are emptied, so Qt places each line's points once, the new ones, not the old ones first.

#include "chart_view.h"

#include <QChart>
#include <QObject>
#include <QPointer>

class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;

namespace loadpanel::chart {

class ChartPane : public QObject {
    Q_OBJECT
public:
    explicit ChartPane(QObject* parent = nullptr);
    ~ChartPane() override;

    ChartView* view() const { return view_; }
    QChart* chart() const { return chart_; }

    // Takes in the readings added since the last call: the series append or replace what changed.
    void Refresh();
    // Back to ranges that follow the run.
    void ResetRange();
    bool UserRange() const { return userRange_; }
    // The axes' titles and the lines' names in the language in use: when built, and after a change of language.
    virtual void ShowTexts() = 0;

signals:
    void readoutChanged(const QString& text);

protected:
    // Sets the axes to follow the data when the operator has not set them; true when the x range changed.
    virtual bool FollowData() = 0;
    // The x range the axes show now.
    virtual std::pair<double, double> XRange() const = 0;
    // Decimates every line afresh for the x range and plot width; the value axes grow (GrowValueAxes) before
    // the series take their points, unless the operator set the range.
    virtual void RebuildLines(double xFirst, double xLast, int columns) = 0;
    // Empties every line's series until the next RebuildLines.
    virtual void EmptyLines() = 0;
    // Takes in new readings on every line.
    virtual void UpdateLines() = 0;
    // Called after lines changed, while following the data: the value axes may grow.
    virtual void GrowValueAxes() = 0;
    // Forget the value axes' ranges, for a reset.
    virtual void ForgetRanges() = 0;
    // For a pointer at `chartPoint` inside the plot: where the crosshair goes (chart x) and the readout's lines.
    virtual bool ReadoutAt(QPointF chartPoint, qreal& crosshairX, QStringList& lines) const = 0;

    void Build(); // once the subclass has made its series and axes
    // A line added to the chart on `xAxis` and `yAxis`, drawn 1.5 px wide in `color`.
    QLineSeries* AddLine(const QString& objectName, const QColor& color, QAbstractAxis* xAxis, QAbstractAxis* yAxis);

private:
    void Rebuild();
    void RebuildIfStale(); // the plot's width is not the one the lines were built for
    void DropLines();      // the axes or the width are about to change: nothing to keep
    void OnUserRange();
    void ShowCrosshair(QPointF chartPoint);
    void HideCrosshair();

    QChart* chart_;
    QPointer<ChartView> view_; // owned, though a tab widget may hold it and delete it first
    bool userRange_ = false;
    double builtFirst_ = 0, builtLast_ = 0;
    int builtColumns_ = 0; // -1 once the lines are dropped
    QGraphicsLineItem* crosshair_ = nullptr;
    QGraphicsRectItem* box_ = nullptr;
    QGraphicsSimpleTextItem* text_ = nullptr;
    QString readout_; // the last one told, so a move within one reading tells nothing
};

} // namespace loadpanel::chart
