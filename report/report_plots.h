#pragma once
// The two plots of a test report, drawn from the kept readings: the discharge curve (voltage against
// capacity) and voltage, current and temperature against time, a program's steps as numbered bands in it.

#include "measurement.h"
#include "summary.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

class QPainter;

namespace loadpanel::report {

enum class ReportPlot { kVoltageCapacity, kTimeSeries };

void PaintReportPlot(QPainter& painter, const QRectF& frame, ReportPlot plot, const capacity::Summary& summary,
                     const std::vector<protocol::Measurement>& readings);

// The plot as an image of `size` pixels on white.
QImage ReportPlotImage(ReportPlot plot, const QSize& size, const capacity::Summary& summary,
                       const std::vector<protocol::Measurement>& readings);

// The plot as an <svg> element whose view box is `size`, for putting inline into an HTML page: vectors and text,
// so it stays sharp at any zoom.
QString ReportPlotSvg(ReportPlot plot, const QSize& size, const capacity::Summary& summary,
                      const std::vector<protocol::Measurement>& readings);

} // namespace loadpanel::report
