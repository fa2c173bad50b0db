// The cached line-edit panel paints what the style it wraps paints, and never a stale copy.
#include "panel_cache_style.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <functional>

using namespace loadpanel::console;

namespace {

// Corners are antialiased, and blending through a transparent pixmap may round a channel the other way.
constexpr int kChannelTolerance = 2;

// Draws the box at the given scale into an image of the matching size: 200 x 26 at 1.5 gives 300 x
// 39 pixels. DrawChildren alone leaves out the window background, so the fill stays visible
// wherever the panel does not cover it.
QImage Render(QLineEdit& box, qreal scale) {
    QImage image((box.size() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(200, 220, 240)); // something under the rounded corners
    QPainter painter(&image);
    painter.scale(scale, scale);
    box.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // Ended by hand so that no painter is still active on the image when it is returned.
    painter.end();
    return image;
}

// The largest difference of any channel between two images of the same size, or 256 when they differ in size.
int LargestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Keeps the worst channel so far, not a sum: (200, 220, 240) against (201, 220, 238)
            // gives 2, which is just within the tolerance.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

using Setup = std::function<void(QLineEdit&)>;

// The application's style, counting the line-edit panels it is asked to draw.
class CountingStyle : public QProxyStyle {
public:
    // Counts the panel and then forwards the call unchanged, so the picture stays the same. A
    // panel copied from the cache never gets here, which is what makes the count useful.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override {
        if (element == PE_PanelLineEdit) {
            ++panels;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Mutable because drawPrimitive is const in QStyle and still has to count.
    mutable int panels = 0;
};

} // namespace

// Lets a test column hold a Setup through QVariant. The macro has to stand outside any namespace
// and before the first use of the type as a column.
Q_DECLARE_METATYPE(Setup)

class TestPanelCache : public QObject {
    Q_OBJECT

private slots:
    void samePixelsAsTheStyle_data();
    void samePixelsAsTheStyle();
    void changesAreNotServedFromTheCache();
    void aRepaintCopiesThePanel();
};

void TestPanelCache::samePixelsAsTheStyle_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<qreal>("scale");
    // Typed as Setup, like the explicit Setup(...) below, because a column takes exactly its
    // declared type and a bare lambda has a type of its own.
    const Setup none = [](QLineEdit&) {};
    QTest::newRow("transcript box, empty") << QSize(801, 26) << none << 1.0;
    QTest::newRow("with a reply") << QSize(801, 26) << Setup([](QLineEdit& b) {
        b.setText(QStringLiteral("01 03 24 03 E8 01 81 0F 0A 00 00 04 D2"));
    }) << 1.0;
    QTest::newRow("read-only, Chinese") << QSize(273, 26) << Setup([](QLineEdit& b) {
        b.setReadOnly(true);
        b.setText(QStringLiteral("通讯数据正常！"));
    }) << 1.0;
    QTest::newRow("disabled") << QSize(120, 30) << Setup([](QLineEdit& b) { b.setEnabled(false); }) << 1.0;
    QTest::newRow("without frame") << QSize(120, 30) << Setup([](QLineEdit& b) { b.setFrame(false); }) << 1.0;
    QTest::newRow("tiny") << QSize(3, 3) << none << 1.0;
    QTest::newRow("scaled painter draws directly") << QSize(200, 26) << none << 1.5;
}

void TestPanelCache::samePixelsAsTheStyle() {
    QFETCH(QSize, size);
    QFETCH(Setup, setup);
    QFETCH(qreal, scale);
    // Declared before the boxes so that it is destroyed after them; setStyle does not take
    // ownership.
    PanelCacheStyle cached;
    QLineEdit plain;
    QLineEdit boxed;
    boxed.setStyle(&cached);
    for (QLineEdit* box : {&plain, &boxed}) {
        setup(*box);
        box->resize(size);
    }
    const QImage expected = Render(plain, scale);
    const QImage first = Render(boxed, scale);  // paints the panel into the cache
    const QImage second = Render(boxed, scale); // copies it from there
    QCOMPARE_LE(LargestDifference(expected, first), kChannelTolerance);
    // The copy must equal the first painting exactly. The tolerance is only for the comparison
    // with the plain style.
    QCOMPARE(second, first);
}

void TestPanelCache::changesAreNotServedFromTheCache() {
    PanelCacheStyle cached;
    QLineEdit plain;
    QLineEdit boxed;
    boxed.setStyle(&cached);
    // A failed check in here leaves only the lambda; the case goes on but is still recorded as
    // failed.
    auto bothMatch = [&] {
        const int difference = LargestDifference(Render(plain, 1.0), Render(boxed, 1.0));
        QCOMPARE_LE(difference, kChannelTolerance);
    };
    for (QLineEdit* box : {&plain, &boxed}) {
        box->resize(300, 26);
    }
    // Fills the cache. Each change below then meets a panel kept from the step before, which would
    // show up as a difference if it were used again.
    bothMatch();
    for (QLineEdit* box : {&plain, &boxed}) {
        box->resize(120, 40); // another size
    }
    bothMatch();
    for (QLineEdit* box : {&plain, &boxed}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, QColor(255, 0, 0)); // another background
        box->setPalette(palette);
    }
    bothMatch();
    const QImage red = Render(boxed, 1.0);
    // The point lies inside the 120 x 40 box, away from the rounded corners, and the box has no
    // text, so the pure background colour is expected.
    QCOMPARE(red.pixelColor(60, 20), QColor(255, 0, 0));
    for (QLineEdit* box : {&plain, &boxed}) {
        // Size and palette stay as they were, so the state alone has to be enough to get a new
        // panel.
        box->setEnabled(false); // another state
    }
    bothMatch();
}

// Comparing pixels cannot tell whether anything was cached, since painting afresh gives the same
// picture. Counting the calls that reach the wrapped style can.
void TestPanelCache::aRepaintCopiesThePanel() {
    auto* counting = new CountingStyle; // owned by the cache style
    PanelCacheStyle cached(counting);
    QLineEdit boxed;
    boxed.setStyle(&cached);
    boxed.resize(300, 26);
    Render(boxed, 1.0);
    QCOMPARE(counting->panels, 1);
    Render(boxed, 1.0);
    boxed.setText(QStringLiteral("01 03 00 00 00 12 C5 C7")); // new text, same panel
    Render(boxed, 1.0);
    QCOMPARE(counting->panels, 1);
    // One pixel wider is already another panel, so the count goes from 1 to 2.
    boxed.resize(301, 26);
    Render(boxed, 1.0);
    QCOMPARE(counting->panels, 2);
}

QTEST_MAIN(TestPanelCache)
#include "tst_panel_cache.moc"
