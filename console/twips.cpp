#include "twips.h"

#include <QStringList>
#include <cmath>

namespace loadpanel::console {

int Twips::Px(int twips) const {
    return static_cast<int>(std::lround(twips / 15.0 * scale_));
}

QRect Twips::Rect(int left, int top, int width, int height) const {
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

QFont SongFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Han and Latin need no shaping; drawn plainly, the text of a poll costs a fraction of what the CJK
    // font's shaping tables would.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace loadpanel::console
