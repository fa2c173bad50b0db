/*
 * Turns mouse, wheel and keyboard input into zooms and pans of the chart. Each change of range is
 * bracketed by two signals: rangeAboutToChange, on which ChartPane empties its lines, and
 * userChangedRange, on which it rebuilds them for the new range. A resize is bracketed likewise.
 * Pointer moves outside a pan are passed on in chart coordinates for the crosshair.
 */
#include "chart_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace loadpanel::chart {

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing, false); // thousands of short segments: crisp and cheap
    // Moves must arrive with no button held too, or the crosshair would follow only a drag.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

QPointF ChartView::ChartPoint(QPoint viewPoint) const {
    return chart()->mapFromScene(mapToScene(viewPoint));
}

// Scales the x range only, keeping the value under the pointer in place. With a plot from 0 to
// 100, x at 25 and a factor of 0.8, the new part is 5 to 85, and 25 still lies a quarter of the
// way in. A factor above 1 widens the range.
void ChartView::ZoomAround(QPointF chartPoint, qreal factor) {
    const QRectF plot = chart()->plotArea();
    const qreal x = std::clamp(chartPoint.x(), plot.left(), plot.right());
    QRectF wanted = plot;
    wanted.setLeft(x - (x - plot.left()) * factor);
    wanted.setWidth(plot.width() * factor);
    emit rangeAboutToChange();
    chart()->zoomIn(wanted);
    emit userChangedRange();
}

void ChartView::Pan(qreal dx, qreal dy) {
    emit rangeAboutToChange();
    chart()->scroll(dx, dy);
    emit userChangedRange();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panning_ = true;
        panFrom_ = event->position().toPoint();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPoint now = event->position().toPoint();
        const QPoint moved = now - panFrom_;
        panFrom_ = now;
        // The x sign is turned so the curve follows the hand: dragging right shows earlier x
        // values. Screen y grows downwards while a positive scroll moves up the value axis, so y
        // keeps its sign.
        Pan(-moved.x(), moved.y());
        event->accept();
        return;
    }
    emit pointerMoved(ChartPoint(event->position().toPoint()));
    QChartView::mouseMoveEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_ && (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton)) {
        panning_ = false; // and no zoom-out, which QChartView would do on a right click
        event->accept();
        return;
    }
    // QChartView applies the rubber band's zoom inside its own release handler, so the signals
    // must go round that call.
    const bool band = event->button() == Qt::LeftButton && rubberBand() != QChartView::NoRubberBand;
    if (band) {
        emit rangeAboutToChange();
    }
    QChartView::mouseReleaseEvent(event);
    if (band) {
        emit userChangedRange();
    }
}

void ChartView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->ignore();
        return;
    }
    // One notch is 120 units. Two notches forward leave 0.64 of the width; one back widens it by
    // 1.25.
    ZoomAround(ChartPoint(event->position().toPoint()), std::pow(0.8, steps));
    event->accept();
}

void ChartView::keyPressEvent(QKeyEvent* event) {
    const QRectF plot = chart()->plotArea();
    switch (event->key()) {
    case Qt::Key_Left:
        Pan(-plot.width() / 10, 0);
        break;
    case Qt::Key_Right:
        Pan(plot.width() / 10, 0);
        break;
    case Qt::Key_Up:
        Pan(0, plot.height() / 10);
        break;
    case Qt::Key_Down:
        Pan(0, -plot.height() / 10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomAround(plot.center(), 0.8);
        break;
    case Qt::Key_Minus:
        ZoomAround(plot.center(), 1.25);
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ChartView::leaveEvent(QEvent* event) {
    emit pointerLeft();
    QChartView::leaveEvent(event);
}

void ChartView::resizeEvent(QResizeEvent* event) {
    // Sent before the base class lays the chart out, so the old points can be dropped instead of
    // being placed again at the new width.
    emit aboutToResize(event->size().width() != event->oldSize().width());
    QChartView::resizeEvent(event); // lays the chart out at once
    emit resized();
}

} // namespace loadpanel::chart
