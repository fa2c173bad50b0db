#pragma once

#include <QFont>
#include <QRect>

namespace loadpanel::console {

// Layout sizes are kept in twips (1440 to the inch); 15 twips make one pixel at 96 dpi.
class Twips {
public:
    explicit Twips(double logicalDpi) : scale_(logicalDpi / 96.0) {}

    int Px(int twips) const;
    QRect Rect(int left, int top, int width, int height) const;

private:
    double scale_;
};

// The Song face asked for by family list, so that Chinese renders where SimSun is not installed.
QFont SongFont(double pointSize, bool bold = false);

} // namespace loadpanel::console
