/*
 * Checks the plotting of the report from two sides. Two table-driven suites compare what
 * ThinnedLines and NiceTicks return with points and ticks written out by hand. The other two tests
 * let PaintPlot draw into a QImage and read the pixels back, telling the blue axis titles from the
 * dark frame and tick labels by colour alone. No test leaves state for another, so they can run in
 * any order.
 */
#include "plot_painter.h"
#include "plot_series.h"
#include "readings.h"

#include "summary.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace loadpanel::report {
namespace {

using capacity::AtV;
using capacity::MeasurementsOf;
using capacity::Step;

// NaN does not equal itself, so an expected break cannot be compared as a value; the test finds it
// with std::isnan and then asks chart::IsBreak.
constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

// Readings one a column apart, x their index: what the report adds to the chart's thinning, which readings are
// drawn and where a gap breaks the line, shows point by point.
struct LineCase {
    const char* name;
    std::vector<Step> steps;
    bool underLoadOnly;
    std::vector<chart::Point> points; // y kBreak for a break
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ThinnedLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ThinnedLineTest, DrawsTheKeptReadingsAndBreaksAtGaps) {
    const LineCase& c = GetParam();
    const auto readings = MeasurementsOf(c.steps);
    // The x range 0 to n is spread over n * 100 columns, so four readings get 400 columns, 100
    // apiece, and thinning has no cause to drop one. A reading missing from the result is then the
    // filter's doing.
    const auto n = static_cast<double>(readings.size());
    // Two lines in one pass, as the time plot draws three: the voltage and ten times it.
    const auto lines = ThinnedLines(
        readings, [](std::size_t i) { return static_cast<double>(i); },
        {[&](std::size_t i) { return readings[i].VoltageV(); },
         [&](std::size_t i) { return 10 * readings[i].VoltageV(); }},
        0.0, n, static_cast<int>(n) * 100,
        c.underLoadOnly ? [&](std::size_t i) { return capacity::UnderLoad(readings[i]); }
                        : std::function<bool(std::size_t)>());
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t line = 0; line < 2; ++line) {
        const std::vector<chart::Point>& points = lines[line];
        // An ASSERT, because the loop indexes both vectors by k; going on with unequal sizes would
        // read past the shorter one.
        ASSERT_EQ(points.size(), c.points.size()) << line;
        for (std::size_t k = 0; k < points.size(); ++k) {
            EXPECT_DOUBLE_EQ(points[k].x, c.points[k].x) << line << ", " << k;
            if (std::isnan(c.points[k].y)) {
                EXPECT_TRUE(chart::IsBreak(points[k])) << line << ", " << k;
            } else {
                EXPECT_DOUBLE_EQ(points[k].y, (line == 0 ? 1 : 10) * c.points[k].y) << line << ", " << k;
            }
        }
    }
}

// In the third row the 5000 ms gap comes before reading 3, which is left out along with reading 2.
// The break is carried on to the next drawn reading and stands as {4, kBreak} just before {4,
// 3.6}. Row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ThinnedLineTest,
                         ::testing::Values(LineCase{"AGapBreaksTheLine",
                                                    {AtV(4.0), AtV(3.9), AtV(3.8).After(5000), AtV(3.7)},
                                                    false,
                                                    {{0, 4.0}, {1, 3.9}, {2, kBreak}, {2, 3.8}, {3, 3.7}}},
                                           LineCase{"ReadingsLeftOutAreNotDrawnAndBreakNothing",
                                                    {AtV(4.0), AtV(3.9).Off().A(0), AtV(3.8).Off().A(0), AtV(3.7)},
                                                    true,
                                                    {{0, 4.0}, {3, 3.7}}},
                                           LineCase{"AGapAmongReadingsLeftOutStillBreaksTheLine",
                                                    {AtV(4.0), AtV(3.9), AtV(3.8).Off().A(0),
                                                     AtV(3.7).Off().A(0).After(5000), AtV(3.6), AtV(3.5)},
                                                    true,
                                                    {{0, 4.0}, {1, 3.9}, {4, kBreak}, {4, 3.6}, {5, 3.5}}}),
                         [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

struct TickCase {
    const char* name;
    double low, high;
    // A target, not a limit: the hours row asks for 10 ticks and gets 11, the volts row asks for 4
    // and gets 3.
    int wanted;
    std::vector<double> ticks;
};

void PrintTo(const TickCase& c, std::ostream* os) {
    *os << c.name;
}

class NiceTicksTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(NiceTicksTest, StepsOfOneTwoOrFive) {
    const TickCase& c = GetParam();
    const std::vector<double> ticks = NiceTicks(c.low, c.high, c.wanted);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << i;
    }
}

// The expected steps fit the range divided by wanted, taken up to the next 1, 2 or 5 times a power
// of ten. Volts: 1.35 / 4 = 0.3375 gives 0.5, whose multiples within 2.9 to 4.25 are 3.0, 3.5 and
// 4.0.
INSTANTIATE_TEST_SUITE_P(Table, NiceTicksTest,
                         ::testing::Values(TickCase{"volts", 2.9, 4.25, 4, {3.0, 3.5, 4.0}},
                                           TickCase{"capacity", 0.0, 2.65, 8, {0, 0.5, 1.0, 1.5, 2.0, 2.5}},
                                           TickCase{"through_zero", -0.04, 0.11, 3, {0.0, 0.05, 0.1}},
                                           TickCase{"hours", 0.0, 50.0, 10, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
                                           TickCase{"empty_range", 1.0, 1.0, 5, {}}),
                         [](const ::testing::TestParamInfo<TickCase>& row) { return std::string(row.param.name); });

// A y axis title longer than its strip is drawn whole inside it, in a smaller size, not cut off at the strip's ends.
TEST(PaintPlotTest, AnAxisTitleLongerThanItsStripIsDrawnWholeInsideIt) {
    const QString title = QStringLiteral("Temperature").repeated(4);
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        PaintPlot(painter, QRectF(0, 0, 900, 300), QString(), PlotAxis{0, 1, QString()},
                  {PlotStrip{PlotAxis{0, 1, title}, QColor(0, 0, 255), {}}});
    }
    // The strip's frame: its top and bottom edges are the first dark rows down the middle (no plot title).
    const auto dark = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qRed(p) < 160 && qGreen(p) < 160 && qBlue(p) < 160;
    };
    int top = 0;
    while (top < image.height() && !dark(450, top)) {
        ++top;
    }
    // The thickness of the top edge is stepped over first, or the search for the bottom edge would
    // stop on the top one. If no edge is found, bottom ends at the image height and the assertion
    // below fails.
    int bottom = top;
    while (bottom < image.height() && dark(450, bottom)) {
        ++bottom;
    }
    while (bottom < image.height() && !dark(450, bottom)) {
        ++bottom;
    }
    ASSERT_LT(bottom, image.height());
    QFont font = QGuiApplication::font();
    font.setPixelSize(13); // the plot's text size for a frame 900 × 300
    ASSERT_GT(QFontMetricsF(font).horizontalAdvance(title), bottom - top) << "the title must not fit as it is";

    // The title's ink, in the band left of the tick labels.
    int inkTop = image.height();
    int inkBottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < 20; ++x) {
            const QRgb p = image.pixel(x, y);
            // Where blue ink blends into white, blue stays at 255 and red falls with coverage, so
            // pixels covered by about a quarter or more count (60 / 255 = 0.24). Grey ink has
            // equal channels and gives 0.
            if (qBlue(p) - qRed(p) > 60) {
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    }
    EXPECT_GT(inkTop, top + 2);
    EXPECT_LT(inkBottom, bottom - 2);
    // This also catches a title that is not drawn: inkTop and inkBottom would keep their start
    // values 300 and -1, which pass both checks above, but their difference of -301 fails here.
    EXPECT_GT(inkBottom - inkTop, (bottom - top) / 2) << "shrunk too far";
}

// The left margin is as wide as the axis titles and the widest tick need: long ticks neither leave the frame nor
// run into the title, whatever the frame's size.
TEST(PaintPlotTest, TheMarginsHoldTheAxisTitlesAndTicks) {
    for (const QSize frameSize : {QSize(900, 300), QSize(600, 900), QSize(1800, 1000)}) {
        const QRect frame(QPoint(100, 100), frameSize);
        // The image is 200 pixels larger than the frame each way and the frame starts at 100, 100,
        // so ink that leaves the frame lands on a white border where the scan can find it.
        QImage image(frameSize + QSize(200, 200), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PaintPlot(
                painter, frame, QStringLiteral("Title"), PlotAxis{0, 123456, QStringLiteral("Time (min)")},
                {PlotStrip{PlotAxis{-12345.6, -12344.9, QStringLiteral("Temperature (°C)")}, QColor(0, 0, 255), {}},
                 PlotStrip{PlotAxis{0, 1, QStringLiteral("Voltage (V)")}, QColor(0, 0, 255), {}}});
        }
        int titleRight = -1;
        int tickLeft = image.width();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (p == qRgb(255, 255, 255)) {
                    continue;
                }
                ASSERT_TRUE(frame.contains(x, y))
                    << frameSize.width() << "x" << frameSize.height() << ": ink at " << x << ", " << y;
                const bool title = qBlue(p) - qRed(p) > 60;
                const bool tick = !title && qRed(p) < 128 && qGreen(p) < 128 && qBlue(p) < 128;
                if (title && x < frame.left() + frame.width() / 4) {
                    titleRight = std::max(titleRight, x);
                }
                if (tick && x < frame.left() + frame.width() / 4) {
                    tickLeft = std::min(tickLeft, x);
                }
            }
        }
        // Without any blue ink titleRight would still be -1, which the comparison with tickLeft
        // alone would let pass.
        EXPECT_GE(titleRight, frame.left()) << "the title is drawn";
        EXPECT_LT(titleRight, tickLeft) << "ticks run into the title";
    }
}

} // namespace
} // namespace loadpanel::report
