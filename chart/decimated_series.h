#pragma once
// One Qt Charts line kept in step with a Decimation of the kept readings, drawn from their summary. The series only
// hears of a change: new points at the end are appended, a changed tail replaces the points in one call
// (QXYSeries::replace, never point by point), and a reading that moves no column's extremes costs the series nothing.

#include "decimation.h"

#include <QXYSeries>

#include <optional>

namespace loadpanel::chart {

class DecimatedSeries {
public:
    DecimatedSeries(QXYSeries* series, Quantity x, Quantity y, protocol::MeasurementEvents breakOn);

    // A new range or plot width: decimated afresh from every reading and replaced. An empty range empties it.
    void Rebuild(const ReadingSummary& summary, double xFirst, double xLast, int columns);
    // The same in two steps, so that the axes can be set from points() while the series is still empty: Qt works
    // out a series' whole geometry again for every change of its axes.
    void Decimate(const ReadingSummary& summary, double xFirst, double xLast, int columns);
    void Show();
    // Before the axes or the plot's size change: the series is emptied and the line forgotten until the next
    // Rebuild, so Qt does not place the old points for the new range, only for them to be replaced.
    void Empty();
    // The readings added since.
    void Update(const ReadingSummary& summary);

    QXYSeries* series() const { return series_; }
    const std::vector<Point>& points() const;
    int replaces() const { return replaces_; }
    int appends() const { return appends_; }

private:
    QXYSeries* series_;
    Quantity x_, y_;
    protocol::MeasurementEvents breakOn_;
    std::optional<Decimation> decimation_;
    bool shown_ = true; // the series holds the decimation's points
    int replaces_ = 0;
    int appends_ = 0;
};

} // namespace loadpanel::chart
