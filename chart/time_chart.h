#pragma once
// Voltage, current, power and temperature against time, each in a pane of its own, stacked over one time axis,
// with a scale of its own; a line switched off from the legend gives its pane up to the others; output on and off,
// protection trips and counter clears marked on the voltage line where they happened, each in a shape and colour no
// line has, with its own legend entry and a tooltip.

#include "axis_steps.h"
#include "chart_factory.h"
#include "chart_pane.h"
#include "decimated_series.h"

#include <functional>
#include <memory>
#include <vector>

class QCategoryAxis;
class QGraphicsRectItem;
class QScatterSeries;
class QValueAxis;

namespace loadpanel::chart {

class TimeChart : public ChartPane {
    Q_OBJECT
public:
    // The summary is caught up with its store before each redraw.
    explicit TimeChart(ReadingSummary& summary, QObject* parent = nullptr);
    void ShowTexts() override;

    // Ticks as elapsed time since the first reading (h:mm) instead of clock time.
    void SetElapsed(bool elapsed);
    bool elapsed() const { return elapsed_; }
    // Whether the run is over (a data file, a finished run): then the time axis ends at the last reading.
    void SetFinished(std::function<bool()> finished) { finished_ = std::move(finished); }

    // A running program's steps, shaded behind the lines with their number and kind.
    void SetStepBands(std::function<std::vector<StepBand>()> bands) { bands_ = std::move(bands); }
    // The shaded steps as drawn now: their rectangles in the chart's coordinates and their labels.
    std::vector<std::pair<QRectF, QString>> ShownBands() const;

    // The scale of line `i`'s pane (empty until it has readings).
    AxisRange PaneRange(std::size_t i) const { return ranges_[i]; }
    // Where on the shared value axis line i's pane lies: [bottom, top].
    std::pair<double, double> PanePlace(std::size_t i) const;

    // What an event mark at `ms` says in its tooltip: the event and its time, "保护 15:52:25 (trip_uvlo)".
    QString MarkText(double ms) const;

    // The four lines, in the order voltage, current, power, temperature.
    const std::vector<std::unique_ptr<DecimatedSeries>>& lines() const { return lines_; }

protected:
    bool FollowData() override;
    std::pair<double, double> XRange() const override;
    void RebuildLines(double xFirst, double xLast, int columns) override;
    void EmptyLines() override;
    void UpdateLines() override;
    void GrowValueAxes() override;
    void ForgetRanges() override;
    bool ReadoutAt(QPointF chartPoint, qreal& crosshairX, QStringList& lines) const override;

private:
    void UpdateMarks(bool force);
    void UpdateBands();
    void SetTimeRange(double first, double last);
    void ShowTicks();   // round times for the range and width shown
    void LayOutPanes(); // a pane for each line shown, its scale and labels

    ReadingSummary& summary_;
    const protocol::MeasurementStore& store_;
    QCategoryAxis* time_; // labels of our own at round times
    bool elapsed_ = false;
    std::function<bool()> finished_;
    double ticksFirst_ = 0, ticksLast_ = 0;
    int ticksWidth_ = 0;
    bool ticksElapsed_ = false;
    QCategoryAxis* values_;             // the panes' scales, one above the other, labelled with their units
    std::vector<QValueAxis*> lineAxes_; // hidden: each line's own, ranged to put it in its pane
    std::vector<std::unique_ptr<DecimatedSeries>> lines_;
    std::vector<AxisRange> ranges_;      // each line's own scale
    std::vector<std::size_t> shown_;     // the lines with a pane, top to bottom
    std::vector<QScatterSeries*> marks_; // output on, output off, trip, clear
    std::size_t marksSeen_ = 0;
    std::function<std::vector<StepBand>()> bands_;
    std::vector<QGraphicsRectItem*> bandItems_; // children of the chart, one per step shown
};

} // namespace loadpanel::chart
