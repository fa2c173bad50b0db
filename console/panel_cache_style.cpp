/*
 * Paints the panels of line edits from a short list of pixmaps kept in the style. Other elements,
 * empty frames and painters that would not copy pixels exactly go to the base style. For the rest,
 * a stored panel with the same attributes is copied, or a new one is rendered, drawn and stored.
 */
#include "panel_cache_style.h"

#include <QPainter>
#include <QStyleOption>

#include <cmath>

namespace loadpanel::console {

namespace {

// The pixmap holds device pixels, so it is only a faithful copy when the panel lands on whole pixels.
bool PaintsOnWholePixels(const QPainter& painter) {
    // An offset of 10.5 or a ratio of 1.25 fails here, as does any scaling or rotation.
    const QTransform transform = painter.deviceTransform();
    const qreal ratio = painter.device()->devicePixelRatio();
    return transform.type() <= QTransform::TxTranslate && transform.dx() == std::round(transform.dx()) &&
           transform.dy() == std::round(transform.dy()) && ratio == std::round(ratio) && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

} // namespace

// An attribute left out here would let a panel drawn for another look be reused; a new one also
// goes into Panel and its initializer. The frame's position is left out on purpose, so boxes in
// different places share a pixmap.
bool PanelCacheStyle::Matches(const Panel& panel, const QStyleOptionFrame& frame, qreal ratio) {
    return panel.size == frame.rect.size() && panel.state == static_cast<int>(frame.state) &&
           panel.palette == frame.palette.cacheKey() && panel.lineWidth == frame.lineWidth &&
           panel.midLineWidth == frame.midLineWidth && panel.features == static_cast<int>(frame.features) &&
           panel.direction == static_cast<int>(frame.direction) && panel.ratio == ratio;
}

void PanelCacheStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    if (element != PE_PanelLineEdit || frame == nullptr || frame->rect.isEmpty() || !PaintsOnWholePixels(*painter)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    for (const Panel& panel : panels_) {
        if (Matches(panel, *frame, ratio)) {
            painter->drawPixmap(frame->rect.topLeft(), panel.pixmap);
            return;
        }
    }
    // The values are matched to Panel's members by position, so both orders must change together.
    Panel panel{frame->rect.size(),
                static_cast<int>(frame->state),
                frame->palette.cacheKey(),
                frame->lineWidth,
                frame->midLineWidth,
                static_cast<int>(frame->features),
                static_cast<int>(frame->direction),
                ratio,
                QPixmap(frame->rect.size() * ratio)};
    // An 80 by 20 frame at ratio 2 gets 160 by 40 pixels, and this lets it still be painted as 80
    // by 20.
    panel.pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and what the panel leaves unpainted must show the
    // background.
    panel.pixmap.fill(Qt::transparent);
    QStyleOptionFrame atOrigin(*frame);
    atOrigin.rect.moveTopLeft(QPoint(0, 0));
    QPainter panelPainter(&panel.pixmap);
    QProxyStyle::drawPrimitive(element, &atOrigin, &panelPainter, widget);
    // Painting must end before the pixmap is drawn and moved into the list.
    panelPainter.end();
    painter->drawPixmap(frame->rect.topLeft(), panel.pixmap);
    // Age counts from insertion, not last use: a 17th panel pushes out the first, however often
    // that was copied.
    if (panels_.size() == kMaxPanels) {
        panels_.erase(panels_.begin());
    }
    panels_.push_back(std::move(panel));
}

} // namespace loadpanel::console
