// The chart window on readings fed straight into a store, as the session feeds it.
#include "axis_steps.h"
#include "chart_window.h"
#include "curve_chart.h"
#include "data_file.h"
#include "export_file.h"
#include "time_chart.h"

#include <QAbstractAxis>
#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QScatterSeries>
#include <QSet>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <unistd.h>

using namespace loadpanel;
using loadpanel::chart::ChartWindow;

namespace {

// Lies three seconds past a full minute, so ticks placed on the clock differ from ticks counted
// from the first reading.
constexpr std::int64_t kStart = 1'767'604'023'000;

// A steady 1 A: the voltage drops by 10 mV every four readings, and the power in mW is ten times
// the stored voltage, 12,500 mW at 12.50 V. Capacity grows by 1 mAh every seven readings, close to
// the 0.139 mAh that 1 A gives in half a second. extraMs moves a reading later and so makes gaps.
protocol::Measurement Reading(std::size_t i, std::int64_t extraMs = 0) {
    protocol::Measurement m;
    m.acceptedMs = kStart + static_cast<std::int64_t>(i) * 500 + extraMs;
    m.voltage10mV = static_cast<std::uint16_t>(1250 - i / 4);
    m.currentMa = 1000;
    m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 10);
    m.capacityMah = static_cast<std::uint32_t>(i / 7);
    m.temperatureC = 30;
    m.outputOn = true;
    return m;
}

// The rectangle is in the chart's own coordinates. Mouse events need it mapped to the scene and
// from there to the view.
QRectF Plot(ChartWindow& w) {
    return w.timeChart()->chart()->plotArea();
}

using Span = std::pair<qint64, qint64>;

// The axis keeps its ends as doubles, which are rounded to whole milliseconds here so that ranges
// can be compared exactly. QCategoryAxis derives from QValueAxis, so the cast works for an axis
// with labels of its own.
Span TimeRange(ChartWindow& w) {
    auto* axis = qobject_cast<QValueAxis*>(w.timeChart()->chart()->axes(Qt::Horizontal).first());
    return {std::llround(axis->min()), std::llround(axis->max())};
}

// A break is a point whose y is not a number. Such a value is not even equal to itself, so it has
// to be found with isnan.
int Breaks(const QXYSeries* series) {
    int n = 0;
    for (const QPointF& p : series->points()) {
        n += std::isnan(p.y()) ? 1 : 0;
    }
    return n;
}

} // namespace

// Qt Test calls init and cleanup around every test function and every data row, so each starts
// with an empty store, no messages and a new window.
class TestChartWindow : public QObject {
    Q_OBJECT

private slots:
    void init() {
        store_ = std::make_unique<protocol::MeasurementStore>();
        messages_.clear();
        // The store is handed over by reference with no owner, so it remains the test's and must
        // outlive the window. Whatever the window reports is gathered in messages_ instead of
        // being shown.
        window_ = std::make_unique<ChartWindow>(
            *store_, nullptr, QString(),
            chart::ChartHost{[this](QWidget*, const QString& text) { messages_ << text; }});
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The window goes first, because the next init replaces the store it reads from.
    void cleanup() { window_.reset(); }

    void seriesGetPointsAndTheAxesFollowTheRun() {
        for (std::size_t i = 0; i < 100; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        for (const auto& line : window_->timeChart()->lines()) {
            QVERIFY2(line->series()->count() >= 100, qPrintable(line->series()->name())); // zoomed in: all of them
        }
        const auto [first, last] = TimeRange(*window_);
        QCOMPARE(first, kStart);
        QCOMPARE(last, kStart + 60'000); // 50 s in: the first step, a minute
        // Later readings grow the span in a step, not at every reading.
        for (std::size_t i = 100; i < 130; ++i) {
            store_->Append(Reading(i));
        }
        // Reading 129 lies 64.5 s after the start, past the end of the first minute, so the axis
        // takes its next step and shows two.
        window_->Refresh();
        QCOMPARE(TimeRange(*window_).second, kStart + 120'000);
        PanesStackWithTheirOwnScales(*window_, 4);
        // A QVERIFY that fails in a helper returns from the helper only. Without this line the
        // test would go on after a failure.
        QVERIFY(!QTest::currentTestFailed());

        // A line switched off gives its pane up to the others.
        QXYSeries* power = window_->timeChart()->lines()[2]->series();
        // Sends the signal a click on the legend entry would send, so the test does not depend on
        // where the entry is drawn.
        emit window_->timeChart()->chart()->legend()->markers(power).first()->clicked();
        QVERIFY(!power->isVisible());
        PanesStackWithTheirOwnScales(*window_, 3);
        QVERIFY(!QTest::currentTestFailed());
        // A hidden line has a place of no height, and the three others share the axis.
        QCOMPARE(window_->timeChart()->PanePlace(2), std::make_pair(0.0, 0.0));
        emit window_->timeChart()->chart()->legend()->markers(power).first()->clicked();
        PanesStackWithTheirOwnScales(*window_, 4);
    }

    // Every shown line has a pane, top to bottom in the order voltage, current, power, temperature, apart from
    // the others; its scale holds its readings (current and power from zero), and its points are drawn inside it.
    static void PanesStackWithTheirOwnScales(ChartWindow& w, int panes) {
        chart::TimeChart* time = w.timeChart();
        auto* values = qobject_cast<QCategoryAxis*>(time->chart()->axes(Qt::Vertical).first());
        QVERIFY(values != nullptr);
        // The shared axis runs from 0 to the number of panes, so each pane has one unit of it.
        QCOMPARE(values->max(), static_cast<double>(panes));
        // Starts above the top of the axis so that the first pane passes, and then holds the
        // bottom of the pane before. Hidden lines are skipped and leave it as it is.
        double below = static_cast<double>(panes) + 1;
        const QRectF plot = time->chart()->plotArea();
        for (std::size_t i = 0; i < time->lines().size(); ++i) {
            QXYSeries* line = time->lines()[i]->series();
            if (!line->isVisible()) {
                continue;
            }
            const auto [bottom, top] = time->PanePlace(i);
            // The comparison is strict: a pane must end below the one above it and may not even
            // touch it.
            QVERIFY2(top < below && bottom < top, qPrintable(line->objectName()));
            below = bottom;
            const chart::AxisRange range = time->PaneRange(i);
            QVERIFY(range.high > range.low);
            if (i == 1 || i == 2) {
                QCOMPARE(range.low, 0.0);
            }
            // From the pane's place on the shared axis to pixels.
            const double topPx = plot.bottom() - top / panes * plot.height();
            // The axis counts upwards and pixels count downwards, hence the subtraction. With four
            // panes in a plot 400 px high, the place 3 on the axis is 300 px above the bottom.
            const double bottomPx = plot.bottom() - bottom / panes * plot.height();
            const QList<QPointF> points = line->points();
            QVERIFY(!points.isEmpty());
            for (const QPointF& p : points) {
                // A break would fail here, as every comparison with a value that is not a number
                // is false. The helper is therefore for runs without a gap.
                QVERIFY(p.y() >= range.low && p.y() <= range.high);
                const double y = time->chart()->mapToPosition(p, line).y();
                // Half a pixel is allowed on either side for rounding.
                QVERIFY2(y >= topPx - 0.5 && y <= bottomPx + 0.5, qPrintable(line->objectName()));
            }
            // Its labels carry its unit.
            bool labelled = false;
            for (const QString& label : values->categoriesLabels()) {
                // The end value of a label is its place on the shared axis, which tells whose pane
                // it belongs to. The small margin lets in a label that sits exactly on a pane's
                // edge.
                const double at = values->endValue(label);
                if (at >= bottom - 1e-9 && at <= top + 1e-9) {
                    labelled = true;
                    QVERIFY2(label.endsWith(QLatin1Char(' ') + QString::fromUtf8(i == 0   ? "V"
                                                                                 : i == 1 ? "A"
                                                                                 : i == 2 ? "W"
                                                                                          : "℃")),
                             qPrintable(label));
                }
            }
            // Without this, a pane with no labels at all would pass, since the loop would have had
            // nothing to look at.
            QVERIFY(labelled);
        }
    }

    void aUserZoomSurvivesNewReadingsUntilTheReset() {
        for (std::size_t i = 0; i < 1000; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        // A rubber band over the middle third of the plot.
        chart::ChartView* view = window_->timeChart()->view();
        const QRectF plot = Plot(*window_);
        const QPoint from = view->mapFromScene(
            window_->timeChart()->chart()->mapToScene(QPointF(plot.left() + plot.width() / 3, plot.top() + 5)));
        const QPoint to = view->mapFromScene(
            window_->timeChart()->chart()->mapToScene(QPointF(plot.left() + plot.width() * 2 / 3, plot.bottom() - 5)));
        // The band needs all three events. They go to the viewport, because that is the widget
        // that receives the mouse in a graphics view.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(window_->timeChart()->UserRange());
        const auto zoomed = TimeRange(*window_);
        // Both ends must have moved inwards, which a zoom over the middle third does.
        QVERIFY(zoomed.first > kStart && zoomed.second < kStart + 1000 * 500);
        auto* left = qobject_cast<QValueAxis*>(window_->timeChart()->chart()->axes(Qt::Vertical).first());
        const std::pair<qreal, qreal> leftZoomed{left->min(), left->max()};

        // The run grows to three times its length with a refresh every hundred readings, so a
        // range that followed the data would have moved many times.
        for (std::size_t i = 1000; i < 3000; ++i) {
            store_->Append(Reading(i));
            if (i % 100 == 0) {
                window_->Refresh();
            }
        }
        window_->Refresh();
        QCOMPARE(TimeRange(*window_), zoomed);
        QCOMPARE(std::make_pair(left->min(), left->max()), leftZoomed);

        // The wheel and a pan are the operator's too.
        view->ZoomAround(plot.center(), 0.5);
        // The zoom by code starts from the range the band has left, so the result has to be
        // narrower than that.
        QVERIFY(TimeRange(*window_).second - TimeRange(*window_).first < zoomed.second - zoomed.first);

        // After the reset the range is worked out from the run again and must take in the readings
        // that arrived while it was fixed.
        window_->ResetZoom();
        QVERIFY(!window_->timeChart()->UserRange());
        QCOMPARE(TimeRange(*window_).first, kStart);
        QVERIFY(TimeRange(*window_).second >= store_->back().acceptedMs);
    }

    void zoomingInBringsTheReadingsBack() {
        for (std::size_t i = 0; i < 200'000; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        const QXYSeries* voltage = window_->timeChart()->lines()[0]->series();
        // At most two points for each pixel column of the plot and four more, however long the run
        // is.
        QVERIFY(voltage->count() <= 2 * static_cast<int>(Plot(*window_).width()) + 4);
        // Twelve zooms by 0.5 leave 1/4096 of the range. Of the run's 100,000 seconds that is
        // about 24, or some 49 readings, few enough for each to be drawn.
        for (int step = 0; step < 12; ++step) {
            window_->timeChart()->view()->ZoomAround(Plot(*window_).center(), 0.5);
        }
        const auto [first, last] = TimeRange(*window_);
        // Counts the readings from the left end up to, but not including, the right end of the
        // visible range.
        const int inRange = static_cast<int>(store_->LowerBound(last) - store_->LowerBound(first));
        // Keeps the next check from passing on an almost empty range.
        QVERIFY(inRange > 10);
        // The two extra points are the neighbours just outside the range, which carry the line to
        // the edges of the plot.
        QCOMPARE(voltage->count(), inRange + 2);
    }

    void aGapBreaksEveryLineAndEventsAreMarked() {
        // The first reading has the output off, so reading 1 is where it goes on. That puts the
        // mark 500 ms after the start.
        protocol::Measurement m = Reading(0);
        m.outputOn = false;
        store_->Append(m);
        for (std::size_t i = 1; i < 50; ++i) {
            store_->Append(Reading(i));
        }
        for (std::size_t i = 50; i < 80; ++i) {
            store_->Append(Reading(i, 5000)); // five seconds without a reading
        }
        // Keeps the delay of the readings before it and so adds no second gap. The status and the
        // output change together, which must show as a trip and not also as a plain switch-off.
        m = Reading(80, 5000);
        m.status = 1;
        m.outputOn = false;
        store_->Append(m);
        window_->Refresh();
        for (const auto& line : window_->timeChart()->lines()) {
            QCOMPARE(Breaks(line->series()), 1);
        }
        QList<QScatterSeries*> all;
        for (QAbstractSeries* s : window_->timeChart()->chart()->series()) {
            // The marks are the scatter series of the chart and the lines are not, so the cast
            // tells them apart.
            if (auto* scatter = qobject_cast<QScatterSeries*>(s)) {
                all << scatter;
                if (scatter->objectName() == QLatin1String("output_on")) {
                    QCOMPARE(scatter->count(), 1);
                    QCOMPARE(scatter->at(0).x(), static_cast<qreal>(kStart + 500));
                } else if (scatter->objectName() == QLatin1String("trip")) {
                    QCOMPARE(scatter->count(), 1);
                    QCOMPARE(scatter->at(0).x(), static_cast<qreal>(Reading(80, 5000).acceptedMs));
                } else {
                    QCOMPARE(scatter->count(), 0); // no clear, no plain switch-off; a gap is no mark
                }
            }
        }
        // All four kinds of mark are there from the start, even the two that have no points in
        // this run.
        QCOMPARE(all.size(), 4);

        // Each mark has a legend entry in its own shape, in a colour no line has, and says what and when.
        QSet<QRgb> lineColours;
        for (const auto& line : window_->timeChart()->lines()) {
            lineColours << line->series()->color().rgb();
        }
        QCOMPARE(window_->timeChart()->chart()->legend()->markerShape(), QLegend::MarkerShapeFromSeries);
        QSet<int> shapes;
        for (QScatterSeries* mark : all) {
            QVERIFY2(!lineColours.contains(mark->color().rgb()), qPrintable(mark->objectName()));
            QCOMPARE(window_->timeChart()->chart()->legend()->markers(mark).size(), 1);
            shapes << mark->markerShape();
        }
        // A set drops repeats, so four entries mean that no two marks share a shape.
        QCOMPARE(shapes.size(), 4);
        const QString tip = window_->timeChart()->MarkText(static_cast<double>(Reading(80, 5000).acceptedMs));
        QVERIFY2(
            tip.startsWith(QStringLiteral("保护 ")) && tip.contains(QStringLiteral("trip_uvlo")) &&
                tip.contains(
                    QDateTime::fromMSecsSinceEpoch(Reading(80, 5000).acceptedMs).toString(QStringLiteral("HH:mm:ss"))),
            qPrintable(tip));
        // A reading exists at this time, three seconds into the run, but nothing happened there.
        QVERIFY(window_->timeChart()->MarkText(static_cast<double>(kStart + 3000)).isEmpty());
    }

    void onlyALineThatChangedIsSentToTheChart() {
        for (std::size_t i = 0; i < 40; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        QTest::qWait(50); // the axes' new labels settle the plot's width
        window_->Refresh();
        const auto& lines = window_->timeChart()->lines();
        // The sum counts how often a line was sent to the chart in either way, so an unchanged sum
        // means that nothing was sent.
        const int temperatureBefore = lines[3]->replaces() + lines[3]->appends();
        const int voltageBefore = lines[0]->replaces() + lines[0]->appends();
        const int voltageReplaces = lines[0]->replaces();
        // Zoomed out to the whole minute, readings land in new columns: the tail is appended.
        for (std::size_t i = 40; i < 60; ++i) {
            // Half a second is 1/120 of the minute shown, so in a plot wider than 120 px each
            // reading opens a new pixel column.
            store_->Append(Reading(i));
            window_->Refresh();
        }
        QVERIFY(lines[0]->replaces() + lines[0]->appends() > voltageBefore);
        // The new points were all added at the end, and the line was never sent anew as a whole.
        QCOMPARE(lines[0]->replaces(), voltageReplaces);
        // A steady temperature moves its line (new columns), but a reading in the same column changes nothing.
        QVERIFY(lines[3]->appends() > 0);
        const int temperatureNow = lines[3]->replaces() + lines[3]->appends();
        QVERIFY(temperatureNow >= temperatureBefore);
        store_->Append(Reading(59)); // in the last reading's pixel column, with its values
        window_->Refresh();
        QCOMPARE(lines[3]->replaces() + lines[3]->appends(), temperatureNow);
    }

    // A new width is drawn from lines built for it before anything is painted: rebuilt once, during the resize
    // itself, and the time axis keeps its ticks when they stay the same.
    void aResizeRebuildsTheLinesAtOnce() {
        for (std::size_t i = 0; i < 20'000; ++i) {
            store_->Append(Reading(i));
        }
        // Sets a known size and lets the layout come to rest, so that the counts taken below
        // belong to the resize alone.
        window_->resize(900, 600);
        window_->Refresh();
        QTest::qWait(50); // the axes' labels settle the plot's width
        window_->Refresh();
        const auto& lines = window_->timeChart()->lines();
        std::vector<int> before;
        for (const auto& line : lines) {
            before.push_back(line->replaces());
        }
        auto* axis = qobject_cast<QCategoryAxis*>(window_->timeChart()->chart()->axes(Qt::Horizontal).first());
        const QStringList ticks = axis->categoriesLabels();
        int relabelled = 0;
        // Counts every change of the labels. Comparing the labels alone would miss an axis that
        // was cleared and filled again with the same ones.
        connect(axis, &QCategoryAxis::categoriesChanged, this, [&relabelled] { ++relabelled; });
        const int width = static_cast<int>(Plot(*window_).width());

        window_->resize(904, 600); // no events processed after it
        // Makes sure the four extra pixels reached the plot; otherwise there would be no rebuild
        // to look for.
        QVERIFY(static_cast<int>(Plot(*window_).width()) != width);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i]->replaces(), before[i] + 1);
            // The series in the chart must already hold the new points, and not only the line
            // object behind it.
            QCOMPARE(static_cast<std::size_t>(lines[i]->series()->count()), lines[i]->points().size());
            QVERIFY(lines[i]->points().size() > 100);
        }
        QCOMPARE(axis->categoriesLabels(), ticks);
        QCOMPARE(relabelled, 0);

        // The posted layout and paint change nothing more.
        QTest::qWait(50);
        // Checked again after the event loop has run, since a second rebuild would come from a
        // posted event.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i]->replaces(), before[i] + 1);
        }
    }

    // A window opened while readings come in: its first lines, built as it is laid out, follow the run, not the
    // minute after the window was made, so no pane's scale learns from the last readings alone (a current of 0 A
    // after a cut-off, ranged around zero).
    void aWindowOpenedLateScalesItsPanesFromTheWholeRun() {
        const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
        // Made while the store is still empty, and filled before it is shown. The order matters,
        // as the first layout then meets a run that began long before the window.
        ChartWindow window(*store_, nullptr, QString(), chart::ChartHost{});
        for (std::size_t i = 0; i < 480; ++i) { // up to 4.5 s after the window was made
            protocol::Measurement m = Reading(i);
            m.acceptedMs = now - 235'500 + static_cast<std::int64_t>(i) * 500;
            // The current is 2 A in readings 6 to 459 and zero in the last 20. Readings from 471
            // on are timed at or after the making of the window, so a range starting there would
            // see nothing but zero.
            m.currentMa = i >= 6 && i < 460 ? 2000 : 0;
            store_->Append(m);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        window.Refresh();
        const chart::AxisRange current = window.timeChart()->PaneRange(1);
        QCOMPARE(current.low, 0.0);
        QVERIFY(current.high >= 2.0);
    }

    void theLegendSwitchesALineOffAndOn() {
        for (std::size_t i = 0; i < 20; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        QChart* chart = window_->timeChart()->chart();
        QXYSeries* power = window_->timeChart()->lines()[2]->series();
        // The same marker is used for both clicks, so it must survive the line being hidden.
        QLegendMarker* marker = chart->legend()->markers(power).first();
        emit marker->clicked();
        QVERIFY(!power->isVisible());
        QVERIFY(marker->isVisible()); // still there to switch it back
        emit marker->clicked();
        QVERIFY(power->isVisible());
    }

    void hoveringShowsTheTimeAndEveryValue() {
        for (std::size_t i = 0; i < 100; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        chart::ChartView* view = window_->timeChart()->view();
        const QRectF plot = Plot(*window_);
        // Ten pixels inside the left edge is near the first readings. The voltage falls only from
        // 12.50 to 12.26 V over the run and the power likewise, so the beginnings looked for below
        // fit any reading.
        const QPointF at(plot.left() + 10, plot.center().y());
        QTest::mouseMove(view->viewport(), view->mapFromScene(window_->timeChart()->chart()->mapToScene(at)));
        const QString text = window_->findChild<QLabel*>(QStringLiteral("Readout"))->text();
        for (const char* part : {"电压 12.", "电流 1.000 A", "功率 12.", "温度 30 ℃", "2026-01-05"}) {
            QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
        }
    }

    void pngAndSvgExportsAreWholePictures() {
        for (std::size_t i = 0; i < 100; ++i) {
            store_->Append(Reading(i, i >= 50 ? 4000 : 0)); // with a gap, which Qt's SVG writes as "nan"
        }
        window_->Refresh();
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        const QString svg = dir.filePath(QStringLiteral("chart.svg"));
        QVERIFY(window_->ExportPng(png));
        QVERIFY(window_->ExportSvg(svg));
        const QImage image(png);
        // The picture has the size of the view itself, in pixels.
        QCOMPARE(image.size(), window_->timeChart()->view()->size());
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("<polyline"));
        QVERIFY(!text.contains("nan"));
        // Finding the text "<polyline" shows that lines were written; loading the picture shows
        // that the whole is well formed.
        QVERIFY(QSvgRenderer(text).isValid());
        QVERIFY(messages_.isEmpty());

        // Over a link, the link is replaced and what it pointed to is left alone.
        const QString target = dir.filePath(QStringLiteral("precious"));
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep");
        // Closed before the export, so that the content is on disk when it is compared later.
        precious.close();
        const QString link = dir.filePath(QStringLiteral("link.png"));
        // The link carries the name given to the export and points at the other file, so writing
        // through it would destroy that file's content.
        QVERIFY(QFile::link(target, link));
        QVERIFY(window_->ExportPng(link));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile(target).open(QIODevice::ReadOnly));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep"));

        // A folder that does not exist makes the export fail. It must return false and report
        // once, and that is the first message of the whole test.
        QVERIFY(!window_->ExportPng(dir.filePath(QStringLiteral("no/such/folder.png"))));
        QCOMPARE(messages_.size(), 1);
        QVERIFY(messages_[0].startsWith(QStringLiteral("无法导出图片：")));
    }

    // A long discharge gives the four panes 17 values between them; Qt Charts measures each label against the
    // plot's height over the number of labels, and in a window 480 px high would show every one as "...".
    void thePanesScalesShowTheirValuesInALongRun() {
        for (std::size_t i = 0; i < 2000; ++i) {
            // 12.6 V down to 9 V at 2 A, 30 to 90 ℃, with noise on the voltage and the current.
            const auto noise = static_cast<std::uint16_t>(static_cast<std::uint32_t>(i * 2654435761u) >> 28);
            protocol::Measurement m = Reading(i);
            // Whole-number steps take the voltage from 1260 down to 901 at the last reading,
            // before the noise of 0 to 15 is added. The power that follows from it stays below
            // 65,536.
            m.voltage10mV = static_cast<std::uint16_t>(1260 - i * 360 / 2000 + noise);
            m.currentMa = static_cast<std::uint16_t>(2000 + noise);
            m.powerMw = static_cast<std::uint16_t>(m.voltage10mV * 20);
            m.temperatureC = static_cast<std::uint16_t>(30 + i * 60 / 2000);
            store_->Append(m);
        }
        window_->resize(900, 480);
        window_->Refresh();
        QTest::qWait(50);
        // The first refresh puts the data in and may change the labels; the second works with the
        // width that is left after the layout.
        window_->Refresh();
        auto* values = qobject_cast<QCategoryAxis*>(window_->timeChart()->chart()->axes(Qt::Vertical).first());
        QVERIFY(values != nullptr);
        QVERIFY2(values->categoriesLabels().size() >= 16, qPrintable(values->categoriesLabels().join(u' ')));
        // The number of labels alone is not enough, as labels cut down to dots would be counted
        // too.
        QVERIFY(!values->labelsTruncated());
        QVERIFY2(values->categoriesLabels().contains(QStringLiteral("12 V")),
                 qPrintable(values->categoriesLabels().join(u' ')));
    }

    // Both charts fill their background with the theme's one colour, not its gradient of that colour: the same
    // pixels, without a gradient fetched pixel by pixel on every paint.
    void theBackgroundIsTheThemesColourFilledOnce() {
        for (std::size_t i = 0; i < 100; ++i) {
            store_->Append(Reading(i));
        }
        window_->Refresh();
        // A chart made without any settings carries the default theme's brush, which serves as the
        // yardstick.
        const QBrush theme = QChart().backgroundBrush();
        // The comparison below only means something while the theme's brush is a gradient.
        QVERIFY(theme.gradient() != nullptr);
        // The two views have different types, and the list needs one, so both are cast to their
        // common base.
        for (QChartView* view : {static_cast<QChartView*>(window_->timeChart()->view()),
                                 static_cast<QChartView*>(window_->curveChart()->view())}) {
            QChart* chart = view->chart();
            QCOMPARE(chart->backgroundBrush().style(), Qt::SolidPattern);
            QCOMPARE(chart->backgroundBrush().color(), theme.gradient()->stops().constFirst().second);
            const QImage solid = view->grab().toImage();
            const QBrush ours = chart->backgroundBrush();
            // The same view is painted twice, once with each brush, so any difference in the
            // pictures comes from the background. Our brush is put back afterwards.
            chart->setBackgroundBrush(theme);
            const QImage gradient = view->grab().toImage();
            chart->setBackgroundBrush(ours);
            // Two empty images would compare as equal.
            QVERIFY(!solid.isNull());
            QVERIFY(solid == gradient);
        }
    }

    void anOpenedRunEndsAtItsDataWithTicksAtRoundTimes() {
        auto owned = std::make_unique<protocol::MeasurementStore>();
        for (std::size_t i = 0; i <= 623; ++i) { // 5 min 11.5 s
            owned->Append(Reading(i));
        }
        // Bound before the ownership moves on. The store itself stays where it is, so the
        // reference is good for as long as the window lives, while owned is empty after the next
        // line.
        const protocol::MeasurementStore& shown = *owned;
        ChartWindow window(shown, std::move(owned), QStringLiteral("cell.data.csv"), chart::ChartHost{});
        window.resize(960, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Refresh();
        QTest::qWait(20);
        window.Refresh();
        // The store belongs to the window, so the run is complete and the axis ends exactly at the
        // last reading with no room kept for more.
        QCOMPARE(TimeRange(window), Span(shown[0].acceptedMs, shown.back().acceptedMs));
        auto* axis = qobject_cast<QCategoryAxis*>(window.timeChart()->chart()->axes(Qt::Horizontal).first());
        QVERIFY(axis != nullptr);
        QVERIFY(axis->count() >= 3);
        for (const QString& label : axis->categoriesLabels()) {
            // The place of a label on the axis is a time in milliseconds, which is turned back
            // into a clock time to check the text.
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(std::llround(axis->endValue(label)));
            // The run starts three seconds past a minute, so ticks counted from the first reading
            // would fail here.
            QVERIFY2(at.time().second() % 30 == 0 && at.time().msec() == 0, qPrintable(label));
            QCOMPARE(label,
                     at.toString(at.time().second() == 0 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss")));
        }
        // Elapsed time from the first reading.
        window.findChild<QAction*>(QStringLiteral("ElapsedTime"))->trigger();
        QVERIFY(window.timeChart()->elapsed());
        const QStringList elapsed = axis->categoriesLabels();
        QVERIFY(elapsed.size() >= 2);
        QCOMPARE(elapsed.first(), QStringLiteral("0:00"));
        for (const QString& label : elapsed) {
            // With elapsed time only the texts and places of the ticks change; the axis still
            // counts in milliseconds of clock time, so the start is subtracted.
            const auto since = std::llround(axis->endValue(label)) - shown[0].acceptedMs;
            QVERIFY2(since % 60'000 == 0,
                     qPrintable(label)); // whole minutes from the first reading, whatever the width
            QCOMPARE(label, QString::fromStdString(chart::ElapsedText(static_cast<double>(since), 60'000)));
        }
    }

    void aLiveRunHasRoomUntilItIsOver() {
        bool running = true;
        chart::ChartHost host;
        // Captures the flag by reference, so changing it below changes what the window is told.
        // The flag is declared before the window and outlives it.
        host.running = [&running] { return running; };
        ChartWindow window(*store_, nullptr, QString(), host);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (std::size_t i = 0; i <= 300; ++i) { // 2.5 min
            store_->Append(Reading(i));
        }
        window.Refresh();
        // The last reading lies 150 s in, and while the run goes on the axis shows five minutes.
        QCOMPARE(TimeRange(window), Span(kStart, kStart + 5 * 60'000));
        running = false;
        window.Refresh();
        // No reading was added in between; the answer of the host alone makes the axis end at the
        // last one.
        QCOMPARE(TimeRange(window), Span(kStart, store_->back().acceptedMs));
    }

    // Qt Test runs the function of the same name without "_data" once for every row. The column
    // names must match those fetched there.
    void exportNamesGetTheirExtension_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("written");
        QTest::newRow("none") << "run"
                              << "png"
                              << "run.png";
        QTest::newRow("kept") << "run.png"
                              << "png"
                              << "run.png";
        QTest::newRow("upper case kept") << "run.SVG"
                                         << "svg"
                                         << "run.SVG";
        // An ending other than the one wanted is kept as part of the name and the right one is
        // added after it.
        QTest::newRow("another") << "run.txt"
                                 << "png"
                                 << "run.txt.png";
        QTest::newRow("a dot in the name") << "cell 1.5Ah"
                                           << "svg"
                                           << "cell 1.5Ah.svg";
        // A name equal to the extension has no ending, so it still gets one.
        QTest::newRow("only the ending counts") << "png"
                                                << "png"
                                                << "png.png";
    }
    void exportNamesGetTheirExtension() {
        QFETCH(QString, given);
        QFETCH(QString, extension);
        QFETCH(QString, written);
        QCOMPARE(chart::WithExtension(given, extension), written);
        // And the window writes that file.
        store_->Append(Reading(0));
        window_->Refresh();
        QTemporaryDir dir;
        QVERIFY(extension == QLatin1String("png") ? window_->ExportPng(dir.filePath(given))
                                                  : window_->ExportSvg(dir.filePath(given)));
        QVERIFY(QFileInfo::exists(dir.filePath(written)));
        // Exactly one file: nothing under the name as given and no temporary file left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void anExportSuggestsTheLogsNameAndViewInTheLogFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("logName");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("live log") << "/logs"
                                  << "cell A"
                                  << ""
                                  << "/logs/cell A_time.png";
        QTest::newRow("data file") << "/data"
                                   << ""
                                   << "cell B.data.csv"
                                   << "/data/cell B_time.png";
        QTest::newRow("log name before file") << "/logs"
                                              << "run 2"
                                              << "old.data.csv"
                                              << "/logs/run 2_time.png";
        QTest::newRow("no name") << "/logs"
                                 << ""
                                 << ""
                                 << "/logs/time.png";
        // Each of the four characters / : * ? becomes an underscore. The last two and the one
        // before "time" make three in a row.
        QTest::newRow("unsafe characters") << "/logs"
                                           << "a/b:c*?"
                                           << ""
                                           << "/logs/a_b_c___time.png";
        // With no folder given, the suggestion falls back to the home folder.
        QTest::newRow("no folder") << ""
                                   << "x"
                                   << "" << QDir::home().filePath(QStringLiteral("x_time.png"));
    }
    void anExportSuggestsTheLogsNameAndViewInTheLogFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, logName);
        QFETCH(QString, fileName);
        QFETCH(QString, suggested);
        // The log's name is asked for through a function, so the window can learn a name given
        // after it was opened.
        chart::ChartHost host{[](QWidget*, const QString&) {}, folder, [logName] { return logName; }};
        ChartWindow window(*store_, nullptr, fileName, host);
        QCOMPARE(window.SuggestedExport(QStringLiteral("png")), suggested);
        // The second tab is the curve. The suggestion must follow the view in front and not the
        // chart the window opened with.
        window.findChild<QTabWidget*>(QStringLiteral("ChartTabs"))->setCurrentIndex(1);
        QString curve = suggested;
        // Replaces the view and the extension together, so "cell A_time.png" becomes "cell
        // A_curve.svg" and a bare "time.png" becomes "curve.svg".
        curve.replace(QStringLiteral("time.png"), QStringLiteral("curve.svg"));
        QCOMPARE(window.SuggestedExport(QStringLiteral("svg")), curve);
    }

    void theExportDialogStartsAtTheSuggestedName() {
        QTemporaryDir dir;
        chart::ChartHost host{[](QWidget*, const QString&) {}, dir.path(), [] { return QStringLiteral("cell"); }};
        ChartWindow window(*store_, nullptr, QString(), host);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString shownFolder, shownName, suffix;
        // Set up before the dialog opens, because triggering the action does not return until the
        // dialog is closed. The timer fires in the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            shownFolder = dialog->directory().absolutePath();
            shownName = dialog->selectedFiles().value(0);
            suffix = dialog->defaultSuffix();
            // Closes the dialog without a choice, which lets the trigger below return and writes
            // no file.
            dialog->reject();
        });
        window.findChild<QAction*>(QStringLiteral("ExportPng"))->trigger();
        QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
        QCOMPARE(shownName, QDir(dir.path()).filePath(QStringLiteral("cell_time.png")));
        QCOMPARE(suffix, QStringLiteral("png"));
    }

    void aReferenceCurveGoesOverTheLiveOne() {
        for (std::size_t i = 0; i < 300; ++i) {
            store_->Append(Reading(i));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("other.data.csv"));
        {
            // The braces end the life of the file object before the window reads what it wrote.
            std::string error;
            auto file = log::DataFile::Create(path.toStdString(), kStart, false, error);
            QVERIFY2(file, error.c_str());
            for (std::size_t i = 0; i < 500; ++i) {
                protocol::Measurement m = Reading(i);
                // Puts the reference 0.30 V below the live run, so the two curves do not coincide.
                m.voltage10mV = static_cast<std::uint16_t>(m.voltage10mV - 30);
                file->Append(m, "");
            }
        }
        QVERIFY(window_->AddReference(path));
        QCOMPARE(window_->curveChart()->references(), std::size_t{1});
        window_->Refresh();
        // The reference has no accessor here and is looked up among the chart's series by its
        // object name.
        QXYSeries* found = nullptr;
        for (QAbstractSeries* s : window_->curveChart()->chart()->series()) {
            if (s->objectName() == QLatin1String("reference")) {
                found = qobject_cast<QXYSeries*>(s);
            }
        }
        QVERIFY(found);
        QCOMPARE(found->name(), QStringLiteral("other"));
        QVERIFY(found->count() > 10);
        QVERIFY(window_->curveChart()->curve().series()->count() > 10);
        // The capacity axis holds the longer of the two runs.
        auto* capacity = qobject_cast<QValueAxis*>(window_->curveChart()->chart()->axes(Qt::Horizontal).first());
        // The reference has 500 readings against 300 in the live run, so the axis has to reach 499
        // / 7 mAh, about 0.071 Ah, and not just the 0.042 Ah of the live one.
        QVERIFY(capacity->max() >= 499.0 / 7 / 1000);

        // A damaged file: its line is named and nothing is added.
        const QString bad = dir.filePath(QStringLiteral("bad.data.csv"));
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QFile good(path);
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = good.readAll().split('\n');
        file.write(lines[0] + "\n" + lines[1] + "\n" + lines[2].left(20) + "\n");
        file.close();
        QVERIFY(!window_->AddReference(bad));
        QCOMPARE(messages_, QStringList{QStringLiteral("数据文件已损坏：第 3 行有 1 列，应有 13 列。")});
        // Still the one reference from before, so the failed attempt left nothing behind.
        QCOMPARE(window_->curveChart()->references(), std::size_t{1});
    }

private:
    std::unique_ptr<protocol::MeasurementStore> store_;
    // Declared after the store, so it is destroyed before the store it reads from, even if cleanup
    // has not run.
    std::unique_ptr<ChartWindow> window_;
    QStringList messages_;
};

QTEST_MAIN(TestChartWindow)
#include "tst_chart_window.moc"
