#pragma once
// Drawing a report's plot with QPainter: one or more strips stacked over a shared x axis, each with its own
// y axis, sized from the painter's device so that it prints sharp at any resolution.

#include "decimation.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <vector>

class QPainter;

namespace loadpanel::report {

struct PlotRange {
    double low = 0;
    double high = 0;
    bool empty = true;
    void Include(double value);
};

struct PlotAxis {
    double low = 0;
    double high = 1;
    QString title;
};

struct PlotStrip {
    PlotAxis y;
    QColor colour;
    std::vector<chart::Point> line; // a NaN y breaks it
};

// A stretch of the x axis shaded behind every strip, its label at the top of the first: a program's step.
struct PlotBand {
    double low = 0;
    double high = 0;
    QString label;
};

// Ticks at 1, 2 or 5 times a power of ten, about `wanted` of them, inside [low, high].
std::vector<double> NiceTicks(double low, double high, int wanted);

// An axis around a range of values, padded a little and widened if it is one value.
PlotAxis AxisAround(const PlotRange& range, QString title);

// The width in device pixels left for the lines of a plot drawn in `frame`, for thinning them.
int PlotColumns(const QRectF& frame);

// Every other band is shaded, so that neighbours stay apart.
void PaintPlot(QPainter& painter, const QRectF& frame, const QString& title, const PlotAxis& x,
               const std::vector<PlotStrip>& strips, const std::vector<PlotBand>& bands = {});

} // namespace loadpanel::report
