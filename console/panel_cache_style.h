#pragma once

#include <QPixmap>
#include <QProxyStyle>

#include <vector>

class QStyleOptionFrame;

namespace loadpanel::console {

// The application's style, except that a line edit's panel is painted once per size and state and then
// copied from a pixmap. The style's antialiased rounded panel costs most of a repaint, and the transcript
// boxes are emptied and refilled at every poll.
class PanelCacheStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    struct Panel {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        int direction = 0;
        qreal ratio = 1;
        QPixmap pixmap;
    };
    static bool Matches(const Panel& panel, const QStyleOptionFrame& frame, qreal ratio);

    // A few boxes in a few states each; the oldest goes when it is full.
    static constexpr std::size_t kMaxPanels = 16;
    mutable std::vector<Panel> panels_;
};

} // namespace loadpanel::console
