/*
 * Paints a centred circle in the stored colour; setting a colour stores it and schedules the
 * repaint.
 */
#include "indicator_shape.h"

#include <QPainter>

namespace loadpanel::console {

IndicatorShape::IndicatorShape(QWidget* parent) : QWidget(parent) {}

void IndicatorShape::SetFillColor(const QColor& color) {
    fill_ = color;
    update();
}

void IndicatorShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    // Two pixels less leave room for the outline: 20 by 30 gives side 18 at (1, 6).
    const int side = qMin(width(), height()) - 2;
    painter.drawEllipse(QRect((width() - side) / 2, (height() - side) / 2, side, side));
}

} // namespace loadpanel::console
