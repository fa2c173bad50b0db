/*
 * Turns a run's readings into one of two plots, voltage over capacity or voltage, current and
 * temperature over time, and paints it on a given painter, an image or an SVG. The readings first
 * get x values, then become thinned lines, then strips whose y axes are fitted to those lines, and
 * PaintPlot draws them. The image and SVG functions only set up a device and hand over to the same
 * entry point, so a change to a plot shows in both.
 */
#include "report_plots.h"

#include "carried_counters.h"
#include "plot_painter.h"
#include "plot_series.h"

#include <QBuffer>
#include <QFontInfo>
#include <QPainter>
#include <QSvgGenerator>

#include <QCoreApplication>

namespace loadpanel::report {

namespace {

using protocol::Measurement;

// Voltage keeps this colour in both plots, so a reader can match them.
const QColor kVoltageColour(31, 90, 180);
const QColor kCurrentColour(200, 80, 20);
const QColor kTemperatureColour(40, 140, 60);

// Break points hold a NaN y and must stay out of the range. A line with no other points leaves the
// range marked empty, and AxisAround receives it that way.
PlotRange RangeOf(const std::vector<chart::Point>& line) {
    PlotRange range;
    for (const chart::Point& p : line) {
        if (!chart::IsBreak(p)) {
            range.Include(p.y);
        }
    }
    return range;
}

PlotStrip StripOf(std::vector<chart::Point> line, const QString& title, const QColor& colour) {
    PlotStrip strip;
    // The range has to be read before the line is moved away below. Thinning keeps the lowest and
    // highest value of each column, so the axis also fits the readings that were thinned out.
    strip.y = AxisAround(RangeOf(line), title);
    strip.colour = colour;
    strip.line = std::move(line);
    return strip;
}

void PaintDischargeCurve(QPainter& painter, const QRectF& frame, const std::vector<Measurement>& readings) {
    std::vector<double> capacityAh(readings.size());
    capacity::CarriedCounters counters;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // The counters step through every reading together with the one before it, including those
        // not under load that the plot skips later, so capacityAh has an entry for each index.
        counters.Next(i > 0 ? &readings[i - 1] : nullptr, readings[i]);
        capacityAh[i] = counters.CapacityMah() / 1000.0;
    }
    PlotAxis x{0.0, 1.0, QCoreApplication::translate("loadpanel::report", "容量 (Ah)")};
    // The axis ends 2% past the last capacity: 2.5 Ah gives 2.55. Without readings or capacity it
    // stays at 0 to 1, so its width is not zero.
    if (!readings.empty() && capacityAh.back() > 0) {
        x.high = capacityAh.back() * 1.02;
    }
    // Only readings under load are drawn, but `i` still counts over all of them, which keeps
    // capacityAh and the readings in step.
    auto lines = ThinnedLines(
        readings, [&](std::size_t i) { return capacityAh[i]; }, {[&](std::size_t i) { return readings[i].VoltageV(); }},
        x.low, x.high, PlotColumns(frame), [&](std::size_t i) { return capacity::UnderLoad(readings[i]); });
    PaintPlot(
        painter, frame, QCoreApplication::translate("loadpanel::report", "放电曲线：电压 — 容量"), x,
        {StripOf(std::move(lines[0]), QCoreApplication::translate("loadpanel::report", "电压 (V)"), kVoltageColour)});
}

// Seconds, minutes or hours, whichever keeps the axis numbers short.
struct TimeUnit {
    double seconds;
    const char* name;
};

TimeUnit UnitFor(double durationS) {
    if (durationS <= 120) {
        return {1, "s"};
    }
    if (durationS <= 120 * 60) {
        return {60, "min"};
    }
    return {3600, "h"};
}

void PaintTimeSeries(QPainter& painter, const QRectF& frame, const capacity::Summary& summary,
                     const std::vector<Measurement>& readings) {
    // At least one second, so a run that ends at the moment it starts still has an axis with some
    // width.
    const double durationS = std::max(1.0, static_cast<double>(summary.endMs - summary.startMs) / 1000.0);
    const TimeUnit unit = UnitFor(durationS);
    const PlotAxis x{0.0, durationS / unit.seconds,
                     QCoreApplication::translate("loadpanel::report", "时间 (%1)").arg(QLatin1String(unit.name))};
    // Time since the start in axis units: in a ten-minute run, a reading 90,000 ms after the start
    // is at 90 s, drawn at 1.5 min.
    const auto t = [&](std::size_t i) {
        return static_cast<double>(readings[i].acceptedMs - summary.startMs) / 1000.0 / unit.seconds;
    };
    std::vector<PlotBand> bands;
    if (summary.program) {
        for (const capacity::StepResult& step : summary.program->steps) {
            // The same conversion as `t`, so a band's edges line up with the readings taken at
            // those times.
            const auto at = [&](std::int64_t ms) {
                return static_cast<double>(ms - summary.startMs) / 1000.0 / unit.seconds;
            };
            bands.push_back({at(step.startMs), at(step.endMs), QString::number(step.index + 1)});
        }
    }
    // The order of these functions fixes which index of `lines` holds which quantity when the
    // strips are made below.
    auto lines = ThinnedLines(readings, t,
                              {[&](std::size_t i) { return readings[i].VoltageV(); },
                               [&](std::size_t i) { return readings[i].CurrentA(); },
                               [&](std::size_t i) { return readings[i].TemperatureC(); }},
                              x.low, x.high, PlotColumns(frame));
    PaintPlot(
        painter, frame, QCoreApplication::translate("loadpanel::report", "电压、电流、温度 — 时间"), x,
        {
            StripOf(std::move(lines[0]), QCoreApplication::translate("loadpanel::report", "电压 (V)"), kVoltageColour),
            StripOf(std::move(lines[1]), QCoreApplication::translate("loadpanel::report", "电流 (A)"), kCurrentColour),
            StripOf(std::move(lines[2]), QCoreApplication::translate("loadpanel::report", "温度 (℃)"),
                    kTemperatureColour),
        },
        bands);
}

} // namespace

void PaintReportPlot(QPainter& painter, const QRectF& frame, ReportPlot plot, const capacity::Summary& summary,
                     const std::vector<Measurement>& readings) {
    if (plot == ReportPlot::kVoltageCapacity) {
        PaintDischargeCurve(painter, frame, readings);
    } else {
        PaintTimeSeries(painter, frame, summary, readings);
    }
}

QImage ReportPlotImage(ReportPlot plot, const QSize& size, const capacity::Summary& summary,
                       const std::vector<Measurement>& readings) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage starts with undefined pixels, so the background is filled before anything is
    // painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPlot(painter, QRectF(QPointF(0, 0), QSizeF(size)), plot, summary, readings);
    return image;
}

QString ReportPlotSvg(ReportPlot plot, const QSize& size, const capacity::Summary& summary,
                      const std::vector<Measurement>& readings) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString family;
    {
        // Declared before the painter and so destroyed after it. The generator writes its document
        // when painting ends, which is why this scope must close before the buffer is read.
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        // A browser shows the title when the pointer rests on the plot.
        svg.setTitle(plot == ReportPlot::kVoltageCapacity
                         ? QCoreApplication::translate("loadpanel::report", "放电曲线")
                         : QCoreApplication::translate("loadpanel::report", "电压、电流、温度"));
        svg.setDescription(QStringLiteral("loadpanel"));
        QPainter painter(&svg);
        // The font the texts were measured in by name, not Qt's alias for it, which browsers do not know.
        QFont font = painter.font();
        font.setFamily(QFontInfo(font).family());
        painter.setFont(font);
        family = font.family();
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        PaintReportPlot(painter, QRectF(QPointF(0, 0), QSizeF(size)), plot, summary, readings);
    }
    // Inline in HTML the element stands alone: no XML declaration before it.
    QString text = QString::fromUtf8(buffer.data());
    // Whatever precedes the svg element is cut off; if there is no such element the result is an
    // empty string.
    const qsizetype start = text.indexOf(QLatin1String("<svg"));
    if (start < 0) {
        return {};
    }
    // A browser without that font takes its own sans-serif one rather than a serif.
    return text.mid(start).replace(QStringLiteral("font-family=\"%1\"").arg(family),
                                   QStringLiteral("font-family=\"%1, sans-serif\"").arg(family.toHtmlEscaped()));
}

} // namespace loadpanel::report
