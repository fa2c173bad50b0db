#include "plot_painter.h"

#include "axis_steps.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace loadpanel::report {

namespace {

// Sizes in text heights, and the text sized from the frame, so the plot looks the same on a screen image and on
// paper; the left and right margins come from the texts that sit in them.
constexpr double kTopMargin = 2.7;
constexpr double kBottomMargin = 3.6;
constexpr double kStripSpacing = 0.9;
constexpr QRgb kBandRgb = 0xffeef2f7; // a pale blue-grey behind every other step
// Columns for thinning are counted before the texts are measured: this much of the width is kept for them.
constexpr double kMarginEstimate = 0.12;

// From the width, so plots of one width (the pages of a PDF) share one size, unless the frame is too flat for it.
double TextSize(const QRectF& frame) {
    return std::min(frame.height() / 22.0, frame.width() / 50.0);
}

QString TickText(double value, double step) {
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return QString::number(value, 'f', decimals);
}

double StepOf(const std::vector<double>& ticks) {
    return ticks.size() >= 2 ? ticks[1] - ticks[0] : 1.0;
}

// One size for the y axes' titles: the text size, or smaller where the longest would not fit along its strip.
QFont AxisTitleFont(QFont font, const std::vector<PlotStrip>& strips, double room, QPaintDevice* device) {
    for (const PlotStrip& strip : strips) {
        while (font.pixelSize() > 1 && QFontMetricsF(font, device).horizontalAdvance(strip.y.title) > room) {
            font.setPixelSize(font.pixelSize() - 1);
        }
    }
    return font;
}

std::vector<double> YTicks(const PlotStrip& strip, int strips) {
    return NiceTicks(strip.y.low, strip.y.high, strips == 1 ? 8 : 4);
}

// The plot's own area inside `frame`: on the left the rotated axis titles, a gap and the widest y tick; on the
// right half of the last x tick, which is centred on the edge.
QRectF PlotArea(const QRectF& frame, const QFontMetricsF& metrics, const QFontMetricsF& titleMetrics, const PlotAxis& x,
                const std::vector<PlotStrip>& strips) {
    const double text = TextSize(frame);
    double widestTick = 0;
    for (const PlotStrip& strip : strips) {
        const std::vector<double> ticks = YTicks(strip, static_cast<int>(strips.size()));
        for (const double t : ticks) {
            widestTick = std::max(widestTick, metrics.horizontalAdvance(TickText(t, StepOf(ticks))));
        }
    }
    const std::vector<double> xTicks = NiceTicks(x.low, x.high, 8);
    const double lastTick = xTicks.empty() ? 0 : metrics.horizontalAdvance(TickText(xTicks.back(), StepOf(xTicks)));
    const double left = text * 0.3 + titleMetrics.height() + text * 0.5 + widestTick + text * 0.4;
    const double right = std::max(text * 0.6, lastTick / 2 + text * 0.3);
    return frame.adjusted(left, text * kTopMargin, -right, -text * kBottomMargin);
}

// SVG and PDF write what is drawn, not pixels.
bool VectorEngine(QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    return engine != nullptr && (engine->type() == QPaintEngine::SVG || engine->type() == QPaintEngine::Pdf);
}

} // namespace

void PlotRange::Include(double value) {
    if (empty) {
        low = high = value;
        empty = false;
        return;
    }
    low = std::min(low, value);
    high = std::max(high, value);
}

std::vector<double> NiceTicks(double low, double high, int wanted) {
    std::vector<double> ticks;
    if (!(high > low) || wanted < 1) {
        return ticks;
    }
    const double step = chart::RoundStep((high - low) / wanted);
    for (double tick = std::ceil(low / step - 1e-9) * step; tick <= high + step * 1e-9; tick += step) {
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

PlotAxis AxisAround(const PlotRange& range, QString title) {
    PlotAxis axis;
    axis.title = std::move(title);
    if (range.empty) {
        return axis;
    }
    double low = range.low;
    double high = range.high;
    const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(low) * 0.05, 0.5);
    axis.low = low - pad;
    axis.high = high + pad;
    if (low >= 0 && axis.low < 0) {
        axis.low = 0;
    }
    return axis;
}

int PlotColumns(const QRectF& frame) {
    return std::max(1, static_cast<int>(frame.width() * (1 - kMarginEstimate)));
}

void PaintPlot(QPainter& painter, const QRectF& frame, const QString& title, const PlotAxis& x,
               const std::vector<PlotStrip>& strips, const std::vector<PlotBand>& bands) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double text = TextSize(frame);
    QFont font = painter.font();
    font.setPixelSize(std::max(1, static_cast<int>(text)));
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const int count = std::max<int>(1, static_cast<int>(strips.size()));
    const double spacing = text * kStripSpacing;
    // The strips' height does not depend on the left margin, so the titles' font is known before it.
    const double stripHeight = (frame.height() - text * (kTopMargin + kBottomMargin) - spacing * (count - 1)) / count;
    const QFont axisTitleFont = AxisTitleFont(font, strips, stripHeight * 0.95, painter.device());
    const QFontMetricsF titleMetrics(axisTitleFont, painter.device());
    const QRectF area = PlotArea(frame, metrics, titleMetrics, x, strips);
    const double line = std::max(1.0, text * 0.075);

    QFont titleFont = font;
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(frame.left(), frame.top(), frame.width(), area.top() - frame.top()), Qt::AlignCenter,
                     title);
    painter.setFont(font);

    const std::vector<double> xTicks = NiceTicks(x.low, x.high, 8);
    const auto px = [&](double value) { return area.left() + (value - x.low) / (x.high - x.low) * area.width(); };

    for (int i = 0; i < static_cast<int>(strips.size()); ++i) {
        const PlotStrip& strip = strips[static_cast<std::size_t>(i)];
        const QRectF box(area.left(), area.top() + i * (stripHeight + spacing), area.width(), stripHeight);
        const auto py = [&](double value) {
            return box.bottom() - (value - strip.y.low) / (strip.y.high - strip.y.low) * box.height();
        };
        for (std::size_t b = 0; b < bands.size(); ++b) {
            const double left = std::max(box.left(), px(bands[b].low));
            const double right = std::min(box.right(), px(bands[b].high));
            if (b % 2 == 0 && right > left) {
                painter.fillRect(QRectF(left, box.top(), right - left, box.height()), QColor::fromRgb(kBandRgb));
            }
            if (i == 0 && right - left > metrics.horizontalAdvance(bands[b].label)) {
                painter.setPen(QColor(110, 110, 110));
                painter.drawText(QRectF(left, box.top(), right - left, text * 1.4), Qt::AlignCenter, bands[b].label);
            }
        }
        // Grid and y ticks.
        const std::vector<double> yTicks = YTicks(strip, count);
        painter.setPen(QPen(QColor(220, 220, 220), line));
        for (const double t : xTicks) {
            painter.drawLine(QPointF(px(t), box.top()), QPointF(px(t), box.bottom()));
        }
        for (const double t : yTicks) {
            painter.drawLine(QPointF(box.left(), py(t)), QPointF(box.right(), py(t)));
        }
        painter.setPen(Qt::black);
        for (const double t : yTicks) {
            painter.drawText(QRectF(frame.left(), py(t) - text, box.left() - frame.left() - text * 0.4, text * 2),
                             Qt::AlignRight | Qt::AlignVCenter, TickText(t, StepOf(yTicks)));
        }
        painter.save();
        painter.translate(frame.left() + text * 0.3, box.center().y());
        painter.rotate(-90);
        painter.setPen(strip.colour);
        painter.setFont(axisTitleFont);
        painter.drawText(QRectF(-box.height() / 2, 0, box.height(), titleMetrics.height()), Qt::AlignCenter,
                         strip.y.title);
        painter.restore();

        // The lines, clipped to their strip.
        painter.save();
        painter.setClipRect(box);
        const std::vector<chart::Point>& points = strip.line;
        if (VectorEngine(painter)) {
            // In SVG and PDF each unbroken run is one polyline: far smaller than an element per segment.
            painter.setPen(QPen(strip.colour, line * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            std::vector<QPointF> run;
            const auto flush = [&] {
                if (run.size() >= 2) {
                    painter.drawPolyline(run.data(), static_cast<int>(run.size()));
                }
                run.clear();
            };
            for (const chart::Point& p : points) {
                if (chart::IsBreak(p)) {
                    flush();
                } else {
                    run.emplace_back(px(p.x), py(p.y));
                }
            }
            flush();
        } else {
            // Separate segments with square caps rather than one path: the raster engine fills a wide path of
            // thousands of points many times slower, and the caps close the joints.
            painter.setPen(QPen(strip.colour, line * 2, Qt::SolidLine, Qt::SquareCap));
            std::vector<QLineF> segments;
            for (std::size_t k = 1; k < points.size(); ++k) {
                if (!chart::IsBreak(points[k - 1]) && !chart::IsBreak(points[k])) {
                    segments.emplace_back(px(points[k - 1].x), py(points[k - 1].y), px(points[k].x), py(points[k].y));
                }
            }
            painter.drawLines(segments.data(), static_cast<int>(segments.size()));
        }
        painter.restore();
        painter.setPen(QPen(Qt::black, line));
        painter.drawRect(box);
    }

    painter.setPen(Qt::black);
    for (const double t : xTicks) {
        const double w = metrics.horizontalAdvance(TickText(t, StepOf(xTicks))) + text;
        painter.drawText(QRectF(px(t) - w / 2, area.bottom() + text * 0.3, w, text * 1.5), Qt::AlignCenter,
                         TickText(t, StepOf(xTicks)));
    }
    painter.drawText(QRectF(area.left(), area.bottom() + text * 1.9, area.width(), text * 1.6), Qt::AlignCenter,
                     x.title);
    painter.restore();
}

} // namespace loadpanel::report
