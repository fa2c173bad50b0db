#include "chart_pane.h"

#include <QBrush>
#include <QGradient>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPen>
#include <QTimer>

namespace loadpanel::chart {

namespace {

// The theme's background is a gradient of one colour (white to white). Qt fetches a gradient pixel by pixel and
// hands the rows to its thread pool on every paint; the one colour it is fills the same pixels in one go.
void SolidBackground(QChart* chart) {
    const QBrush brush = chart->backgroundBrush();
    const QGradient* gradient = brush.gradient();
    if (gradient == nullptr || gradient->stops().isEmpty()) {
        return;
    }
    const QColor colour = gradient->stops().constFirst().second;
    for (const QGradientStop& stop : gradient->stops()) {
        if (stop.second != colour) {
            return;
        }
    }
    chart->setBackgroundBrush(colour);
}

} // namespace

ChartPane::ChartPane(QObject* parent) : QObject(parent), chart_(new QChart), view_(new ChartView(chart_)) {
    chart_->setAnimationOptions(QChart::NoAnimation);
    chart_->legend()->setAlignment(Qt::AlignBottom);
    SolidBackground(chart_);
}

ChartPane::~ChartPane() {
    delete view_; // owns the chart
}

void ChartPane::Build() {
    crosshair_ = new QGraphicsLineItem(chart_);
    crosshair_->setPen(QPen(QColor(90, 90, 90), 0, Qt::DashLine));
    box_ = new QGraphicsRectItem(chart_);
    box_->setBrush(QColor(255, 255, 240, 230));
    box_->setPen(QPen(QColor(120, 120, 120), 0));
    text_ = new QGraphicsSimpleTextItem(box_);
    for (QGraphicsItem* item : {static_cast<QGraphicsItem*>(crosshair_), static_cast<QGraphicsItem*>(box_)}) {
        item->setZValue(1000);
        item->hide();
    }
    connect(view_, &ChartView::rangeAboutToChange, this, &ChartPane::DropLines);
    connect(view_, &ChartView::userChangedRange, this, &ChartPane::OnUserRange);
    connect(view_, &ChartView::pointerMoved, this, &ChartPane::ShowCrosshair);
    connect(view_, &ChartView::pointerLeft, this, &ChartPane::HideCrosshair);
    // A new width decimates for it as soon as the chart is laid out, before the paint; as a refresh does, so the
    // axes follow the run first (a window is laid out before its first refresh).
    connect(view_, &ChartView::aboutToResize, this, [this](bool widthChanges) {
        if (widthChanges) {
            DropLines();
        }
    });
    connect(view_, &ChartView::resized, this, &ChartPane::Refresh);
    // The plot also narrows or widens with its axes' labels: then once that layout has settled.
    connect(chart_, &QChart::plotAreaChanged, this, [this](const QRectF& plot) {
        if (static_cast<int>(plot.width()) != builtColumns_) {
            QTimer::singleShot(0, this, &ChartPane::RebuildIfStale);
        }
    });
}

QLineSeries* ChartPane::AddLine(const QString& objectName, const QColor& color, QAbstractAxis* xAxis,
                                QAbstractAxis* yAxis) {
    auto* series = new QLineSeries;
    series->setObjectName(objectName);
    QPen pen(color);
    pen.setWidthF(1.0);
    series->setPen(pen);
    chart_->addSeries(series);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
    return series;
}

void ChartPane::Refresh() {
    const bool moved = !userRange_ && FollowData();
    const auto [first, last] = XRange();
    if (moved || first != builtFirst_ || last != builtLast_ ||
        static_cast<int>(chart_->plotArea().width()) != builtColumns_) {
        Rebuild();
        return;
    }
    UpdateLines();
    if (!userRange_) {
        GrowValueAxes();
    }
}

void ChartPane::Rebuild() {
    const auto [first, last] = XRange();
    builtFirst_ = first;
    builtLast_ = last;
    builtColumns_ = static_cast<int>(chart_->plotArea().width());
    RebuildLines(first, last, std::max(builtColumns_, 1));
    if (!userRange_) {
        GrowValueAxes();
    }
}

void ChartPane::RebuildIfStale() {
    if (static_cast<int>(chart_->plotArea().width()) != builtColumns_) {
        Rebuild();
    }
}

void ChartPane::DropLines() {
    EmptyLines();
    builtColumns_ = -1;
}

void ChartPane::ResetRange() {
    DropLines();
    userRange_ = false;
    ForgetRanges();
    FollowData();
    Rebuild();
}

void ChartPane::OnUserRange() {
    userRange_ = true;
    Rebuild();
}

void ChartPane::ShowCrosshair(QPointF chartPoint) {
    const QRectF plot = chart_->plotArea();
    qreal x = 0;
    QStringList lines;
    if (!plot.contains(chartPoint) || !ReadoutAt(chartPoint, x, lines)) {
        HideCrosshair();
        return;
    }
    crosshair_->setLine(x, plot.top(), x, plot.bottom());
    crosshair_->show();
    text_->setText(lines.join(QLatin1Char('\n')));
    const QRectF textBox = text_->boundingRect().adjusted(-4, -3, 4, 3);
    box_->setRect(textBox);
    text_->setPos(0, 0);
    // Beside the pointer, on the side with room.
    QPointF at(chartPoint.x() + 12, chartPoint.y() + 12);
    if (at.x() + textBox.width() > plot.right()) {
        at.setX(chartPoint.x() - 12 - textBox.width());
    }
    if (at.y() + textBox.height() > plot.bottom()) {
        at.setY(plot.bottom() - textBox.height());
    }
    box_->setPos(at);
    box_->show();
    const QString readout = lines.join(QStringLiteral("  "));
    if (readout != readout_) {
        readout_ = readout;
        emit readoutChanged(readout_);
    }
}

void ChartPane::HideCrosshair() {
    if (crosshair_ != nullptr) {
        crosshair_->hide();
        box_->hide();
    }
}

} // namespace loadpanel::chart
