/*
 * Draws a run over time as four lines stacked in panes of one plot, with event marks on the
 * voltage line and tinted step bands behind. Readings go from the store into the summary, which
 * must be caught up before the lines are thinned from it; the thinned points then give the value
 * ranges, and the ranges place the panes. Each line has a hidden value axis stretched so that it
 * fills just its pane, while one visible category axis carries the round labels of all panes.
 * While UserRange() holds, a rebuild or a legend click leaves the value ranges alone.
 */
#include "time_chart.h"

#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>

#include "event_marks.h"
#include "legend_toggle.h"

#include <QCategoryAxis>
#include <QCursor>
#include <QDateTime>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLineSeries>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace loadpanel::chart {

namespace {

// How one line looks and how its value axis is scaled.
struct LineLook {
    Quantity quantity;
    const char* name;
    const char* objectName;
    const char* unit;
    bool fromZero; // a current or a power reads best from zero; a voltage or a temperature by its own span
    QColor color;
};

const LineLook kLines[] = {
    {Quantity::Voltage, QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "电压 (V)"), "voltage", "V", false,
     QColor(0x1f, 0x77, 0xb4)},
    {Quantity::Current, QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "电流 (A)"), "current", "A", true,
     QColor(0xd6, 0x27, 0x28)},
    {Quantity::Power, QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "功率 (W)"), "power", "W", true,
     QColor(0x2c, 0xa0, 0x2c)},
    {Quantity::Temperature, QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "温度 (℃)"), "temperature", "℃", false,
     QColor(0xff, 0x7f, 0x0e)},
};

// One kind of mark, drawn as a scatter series; events may hold several bits, and a reading with
// any of them gets the mark.
struct MarkLook {
    const char* name;
    const char* objectName;
    protocol::MeasurementEvents events;
    QScatterSeries::MarkerShape shape;
    QColor color;
};

// The index is that of marks_, so ShowTexts, UpdateMarks and MarkText pair the two by position.
// The three trip events share one series.
const MarkLook kMarks[] = {
    {QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "输出开"), "output_on", protocol::kEventOutputOn,
     QScatterSeries::MarkerShapeTriangle, QColor(0x17, 0xbe, 0xcf)},
    {QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "输出关"), "output_off", protocol::kEventOutputOff,
     QScatterSeries::MarkerShapeRectangle, QColor(0x55, 0x55, 0x55)},
    {QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "保护"), "trip",
     protocol::kEventTripUvlo | protocol::kEventTripOpp | protocol::kEventTripOtp, QScatterSeries::MarkerShapeStar,
     QColor(0xe3, 0x77, 0xc2)},
    {QT_TRANSLATE_NOOP("loadpanel::chart::TimeChart", "清零"), "clear", protocol::kEventClear,
     QScatterSeries::MarkerShapeRotatedRectangle, QColor(0x94, 0x67, 0xbd)},
};

// Counts marked readings, not points: a reading that is both a trip and an output off takes one of
// these but gives two points.
constexpr std::size_t kMarkLimit = 2000;

QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

// Takes the store from the summary, so both read the same run; the summary is held by reference
// and must outlive the chart. Axes are added before the series that attach to them.
TimeChart::TimeChart(ReadingSummary& summary, QObject* parent)
    : ChartPane(parent), summary_(summary), store_(summary.store()), time_(new QCategoryAxis),
      values_(new QCategoryAxis) {
    view()->setObjectName(QStringLiteral("TimeChartView"));
    time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    values_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Qt gives each label the plot's height over the number of labels, less a margin, and turns a label taller
    // than that into "...": four panes of five values each would all read "...". They stand at their values,
    // spaced as their panes are, and fit; nor is every label measured again for a shorter form on each resize.
    values_->setTruncateLabels(false);
    chart()->addAxis(time_, Qt::AlignBottom);
    chart()->addAxis(values_, Qt::AlignLeft);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Gives the time axis a range starting now until FollowData has readings to take one from.
    SetTimeRange(static_cast<double>(now), static_cast<double>(now) + TimeSpanMs(0));

    for (const LineLook& look : kLines) {
        auto* axis = new QValueAxis;
        chart()->addAxis(axis, Qt::AlignLeft);
        // Hidden because it only maps the line into its pane; the labels to read are on values_.
        axis->setVisible(false);
        lineAxes_.push_back(axis);
        QLineSeries* series = AddLine(QString::fromLatin1(look.objectName), look.color, time_, axis);
        lines_.push_back(std::make_unique<DecimatedSeries>(series, Quantity::Time, look.quantity, protocol::kEventGap));
    }
    // Sized before any GrowValueAxes, which indexes ranges_ by line.
    ranges_.assign(lines_.size(), AxisRange{});
    for (const MarkLook& look : kMarks) {
        auto* series = new QScatterSeries;
        series->setObjectName(QString::fromLatin1(look.objectName));
        series->setMarkerShape(look.shape);
        series->setMarkerSize(11);
        series->setColor(look.color);
        series->setBorderColor(look.color.darker());
        chart()->addSeries(series);
        series->attachAxis(time_);
        series->attachAxis(lineAxes_[0]); // on the voltage line
        marks_.push_back(series);
    }
    // The legend shows each mark's own shape, and a line as a line.
    chart()->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    for (QScatterSeries* series : marks_) {
        connect(series, &QScatterSeries::hovered, this, [this](const QPointF& point, bool over) {
            if (over) {
                QToolTip::showText(QCursor::pos(), MarkText(point.x()), view());
            } else {
                QToolTip::hideText();
            }
        });
    }
    ShowTexts();
    // Hiding a line leaves its pane free, so the ranges are forgotten and the panes laid out anew
    // for the lines still visible.
    LetLegendToggle(chart(), [this] {
        if (!UserRange()) {
            ForgetRanges();
            GrowValueAxes();
        }
    });
    Build();
}

// Kept apart from the building of the series because SetElapsed needs the axis title changed
// later; names are matched to the look tables by index.
void TimeChart::ShowTexts() {
    time_->setTitleText(elapsed_ ? tr("经过时间") : tr("时间"));
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        lines_[i]->series()->setName(tr(kLines[i].name));
    }
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        marks_[i]->setName(tr(kMarks[i].name));
    }
}

void TimeChart::SetTimeRange(double first, double last) {
    time_->setRange(first, last);
    ShowTicks();
}

void TimeChart::SetElapsed(bool elapsed) {
    elapsed_ = elapsed;
    ShowTicks();
    ShowTexts();
}

// Sets the labels of the time axis for its range, the plot's width and the clock or elapsed mode.
// The values used last are kept, so a call with none of them changed returns at once.
void TimeChart::ShowTicks() {
    const auto [first, last] = XRange();
    const int width = static_cast<int>(chart()->plotArea().width());
    if (first == ticksFirst_ && last == ticksLast_ && width == ticksWidth_ && elapsed_ == ticksElapsed_) {
        return;
    }
    ticksFirst_ = first;
    ticksLast_ = last;
    ticksWidth_ = width;
    ticksElapsed_ = elapsed_;
    const double span = last - first;
    // Labels with a date are wider: a plot 1100 px wide asks for 10 ticks with days and 12
    // without. A plot narrower than 300 px, such as one not laid out yet, counts as 300.
    const bool days = span > 24 * 3600e3;
    // Room for a label of about 90 px (110 with the date).
    const double step = TimeTickStepMs(span, std::max(2, std::max(width, 300) / (days ? 110 : 90)));
    double origin = 0;
    if (elapsed_) {
        // Elapsed ticks count from the first reading, not from the left edge, so a zoom or pan
        // keeps them on round elapsed times.
        origin = store_.empty() ? first : static_cast<double>(store_[0].acceptedMs);
    } else {
        // Local midnight of the first day shown, so 3-, 6- and 12-hour ticks fall on local round hours.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(first));
        origin = static_cast<double>(at.date().startOfDay().toMSecsSinceEpoch());
    }
    const QString format = step < 60e3 ? QStringLiteral("HH:mm:ss")
                           : days      ? QStringLiteral("MM-dd HH:mm")
                                       : QStringLiteral("HH:mm");
    QStringList labels;
    std::vector<double> ats;
    for (const double at : TimeTicks(first, last, origin, step)) {
        QString label = elapsed_
                            ? QString::fromStdString(ElapsedText(at - origin, step))
                            : QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(at))).toString(format);
        // A category axis knows its categories by label and takes each label once. Clock labels
        // can repeat, as 00:00 at both ends of a 24-hour span; the later one is dropped here so
        // labels and ats stay in step.
        if (!labels.contains(label)) {
            labels.append(std::move(label));
            ats.push_back(at);
        }
    }
    // A new width often keeps the ticks; the same ones set again would lay the chart out again.
    bool same = time_->categoriesLabels() == labels && (labels.isEmpty() || time_->startValue(labels[0]) == first);
    // A category ends at its tick, so the end values are compared with the new ticks.
    for (qsizetype k = 0; same && k < labels.size(); ++k) {
        same = time_->endValue(labels[k]) == ats[static_cast<std::size_t>(k)];
    }
    if (same) {
        return;
    }
    for (const QString& label : time_->categoriesLabels()) {
        time_->remove(label);
    }
    // The first category begins at the left edge; each one after it begins where the one before
    // ended, which is why the ticks must be appended in rising order.
    time_->setStartValue(first);
    for (qsizetype k = 0; k < labels.size(); ++k) {
        time_->append(labels[k], ats[static_cast<std::size_t>(k)]);
    }
}

std::pair<double, double> TimeChart::XRange() const {
    return {time_->min(), time_->max()};
}

// Fits the time axis to the first and the last reading and returns whether the range changed.
// Without a finished_ callback the run counts as still going.
bool TimeChart::FollowData() {
    if (store_.empty()) {
        return false;
    }
    const auto range = TimeAxisRange(static_cast<double>(store_[0].acceptedMs),
                                     static_cast<double>(store_.back().acceptedMs), finished_ && finished_());
    // An unchanged range returns false without touching the axis.
    if (range == XRange()) {
        return false;
    }
    SetTimeRange(range.first, range.second);
    return true;
}

// Thins all lines again for a new range or width. The order matters: the summary catches up first,
// the axes grow from the newly thinned points, and only then is Show called on the lines.
void TimeChart::RebuildLines(double xFirst, double xLast, int columns) {
    ShowTicks(); // after a zoom, a pan or a new width
    summary_.CatchUp();
    for (const auto& line : lines_) {
        line->Decimate(summary_, xFirst, xLast, columns);
    }
    if (!UserRange()) {
        GrowValueAxes();
    }
    for (const auto& line : lines_) {
        line->Show();
    }
    // Forced, because the range may have changed while the store's marks did not.
    UpdateMarks(true);
    UpdateBands();
}

void TimeChart::EmptyLines() {
    for (const auto& line : lines_) {
        line->Empty();
    }
}

// Takes in new readings for the range already shown. The value axes are not grown here.
void TimeChart::UpdateLines() {
    summary_.CatchUp();
    for (const auto& line : lines_) {
        line->Update(summary_);
    }
    UpdateMarks(false);
    UpdateBands();
}

// Lays a tinted rectangle over each step's time. Rectangles are kept in bandItems_ and used again
// from the front; those left over are hidden, not deleted.
void TimeChart::UpdateBands() {
    const std::vector<StepBand> bands = bands_ ? bands_() : std::vector<StepBand>();
    const QRectF plot = chart()->plotArea();
    const auto [first, last] = XRange();
    // A step still running has NaN as its end and is drawn up to the last reading.
    const double lastReading = store_.empty() ? last : static_cast<double>(store_.back().acceptedMs);
    std::size_t shown = 0;
    for (std::size_t i = 0; i < bands.size() && last > first && plot.width() > 0; ++i) {
        const double from = std::max(bands[i].startMs, first);
        const double to = std::min(std::isnan(bands[i].endMs) ? lastReading : bands[i].endMs, last);
        // Skips a step outside the visible range, whose clipped end is not after its start;
        // written with a negation so that a NaN start is skipped too.
        if (!(to > from)) {
            continue;
        }
        if (shown == bandItems_.size()) {
            // The chart item is the parent and so owns the rectangle, which in turn owns its
            // label.
            auto* item = new QGraphicsRectItem(chart());
            item->setPen(Qt::NoPen);
            item->setZValue(-1); // behind the lines and the marks
            auto* label = new QGraphicsSimpleTextItem(item);
            label->setBrush(QColor(0x40, 0x40, 0x40));
            bandItems_.push_back(item);
        }
        QGraphicsRectItem* item = bandItems_[shown++];
        // Linear from time to pixels: with the plot at 50, 800 px wide and showing 0 to 1000, a
        // step from 250 to 500 runs from 250 px to 450 px.
        const double left = plot.left() + (from - first) / (last - first) * plot.width();
        const double right = plot.left() + (to - first) / (last - first) * plot.width();
        item->setRect(QRectF(left, plot.top(), right - left, plot.height()));
        // Alternate tints, so two steps side by side are told apart.
        item->setBrush(i % 2 == 0 ? QColor(0x46, 0x82, 0xb4, 40) : QColor(0xff, 0xa5, 0x00, 40));
        // The cast relies on the label being the first child given to the rectangle above.
        auto* label = static_cast<QGraphicsSimpleTextItem*>(item->childItems().front());
        label->setText(bands[i].label);
        label->setPos(left + 3, plot.top() + 2);
        // Shown only with 3 px free on both sides: a text 40 px wide needs a band of at least 46
        // px.
        label->setVisible(label->boundingRect().width() + 6 <= right - left);
        // Kept on the item so that ShownBands can read it back even when the label is hidden.
        item->setData(0, bands[i].label);
        item->show();
    }
    for (std::size_t i = shown; i < bandItems_.size(); ++i) {
        bandItems_[i]->hide();
    }
}

std::vector<std::pair<QRectF, QString>> TimeChart::ShownBands() const {
    std::vector<std::pair<QRectF, QString>> shown;
    for (const QGraphicsRectItem* item : bandItems_) {
        if (item->isVisible()) {
            shown.emplace_back(item->rect(), item->data(0).toString());
        }
    }
    return shown;
}

// Sorts the events in range into one point list per kind. Without force it returns when the store
// has no new marks, so readings without events cost nothing here.
void TimeChart::UpdateMarks(bool force) {
    if (!force && store_.Marks().size() == marksSeen_) {
        return;
    }
    marksSeen_ = store_.Marks().size();
    const auto [first, last] = XRange();
    std::vector<QList<QPointF>> points(marks_.size());
    for (const EventMark& mark : EventMarks(store_, first, last, kMarkLimit)) {
        for (std::size_t kind = 0; kind < marks_.size(); ++kind) {
            // No break after a match: a reading with events of two kinds goes into both series.
            if ((mark.events & kMarks[kind].events) != 0) {
                points[kind].append(QPointF(mark.x, mark.voltage));
            }
        }
    }
    for (std::size_t kind = 0; kind < marks_.size(); ++kind) {
        // Replacing the points makes the series redraw, so equal lists are left alone.
        if (marks_[kind]->points() != points[kind]) {
            marks_[kind]->replace(points[kind]);
        }
    }
}

// Finds the lowest and highest point of each visible line and grows its range to hold them. The
// panes are laid out again only when a range or the set of visible lines changed.
void TimeChart::GrowValueAxes() {
    const auto [first, last] = XRange();
    bool changed = false;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!lines_[i]->series()->isVisible()) {
            continue;
        }
        shown.push_back(i);
        double low = INFINITY;
        double high = -INFINITY;
        for (const Point& p : lines_[i]->points()) {
            // The thinning keeps points just outside the range to lead the line to the edges; they
            // must not stretch the scale.
            if (!IsBreak(p) && p.x >= first && p.x <= last) {
                low = std::min(low, p.y);
                high = std::max(high, p.y);
            }
        }
        // The infinities are still crossed when no point was in range; the line keeps its pane and
        // its former range.
        if (low > high) {
            continue;
        }
        if (kLines[i].fromZero) {
            low = std::min(low, 0.0);
        }
        const AxisRange grown = GrowRange(ranges_[i], low, high);
        if (grown != ranges_[i]) {
            ranges_[i] = grown;
            changed = true;
        }
    }
    if (changed || shown != shown_) {
        shown_ = shown;
        LayOutPanes();
    }
}

namespace {

constexpr double kPaneGap = 0.12; // of a pane's height, above and below its scale

} // namespace

// The bottom and top of line i's pane on values_, where each pane is one unit high and the first
// visible line is on top. With three lines shown, the first gets 2.12 to 2.88 and the last 0.12 to
// 0.88; a hidden line gets 0 and 0.
std::pair<double, double> TimeChart::PanePlace(std::size_t i) const {
    const auto at = std::find(shown_.begin(), shown_.end(), i);
    if (at == shown_.end()) {
        return {0, 0};
    }
    const double top = static_cast<double>(shown_.size() - static_cast<std::size_t>(at - shown_.begin()));
    return {top - 1 + kPaneGap, top - kPaneGap};
}

// Stacks the visible lines by giving each hidden axis a range far wider than its data, so that the
// data lands in its own pane, and then labels values_ at the matching heights.
void TimeChart::LayOutPanes() {
    // At least one, so the axis has a height even with every line hidden.
    const double panes = static_cast<double>(std::max<std::size_t>(shown_.size(), 1));
    for (const QString& label : values_->categoriesLabels()) {
        values_->remove(label);
    }
    values_->setStartValue(0);
    values_->setRange(0, panes);
    // Bottom pane first: a category axis takes its labels in rising order.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
        const std::size_t i = *it;
        // A range that is empty or flat would divide by zero below, so 0 to 1 stands in for it.
        const AxisRange range = ranges_[i].high > ranges_[i].low ? ranges_[i] : AxisRange{0, 1};
        const auto [bottom, top] = PanePlace(i);
        // scale and offset turn a value into a height on values_. For a range of 0 to 4 in the
        // upper of two panes, 1.12 to 1.88, scale is 0.19 and offset 1.12, so the line's axis runs
        // from about -5.89 to 4.63.
        const double scale = (top - bottom) / (range.high - range.low);
        const double offset = bottom - range.low * scale;
        lineAxes_[i]->setRange((0 - offset) / scale, (panes - offset) / scale); // the plot's height on its scale
        // Round values of the pane's own scale, with its unit.
        const double step = RoundStep((range.high - range.low) / 4);
        const QString unit = QString::fromUtf8(kLines[i].unit);
        // The small slack keeps ticks that rounding puts just past an end: 3 * 0.1 comes out
        // slightly above 0.3. Counting in whole k adds up no error from step to step.
        for (double k = std::ceil(range.low / step - 1e-9); k * step <= range.high + step * 1e-9; ++k) {
            const double value = k * step;
            const QString label = QStringLiteral("%1 %2").arg(QString::number(value, 'g', 6), unit);
            // Labels must be unique on a category axis; the unit keeps equal numbers of different
            // panes apart.
            if (!values_->categoriesLabels().contains(label)) {
                values_->append(label, value * scale + offset);
            }
        }
    }
}

// An empty shown_ differs from any visible set, so the next GrowValueAxes lays out the panes even
// if the ranges come out as before.
void TimeChart::ForgetRanges() {
    std::fill(ranges_.begin(), ranges_.end(), AxisRange{});
    shown_.clear();
}

// Finds the reading again from the mark's x, which is its time in whole milliseconds. The first
// mark from that reading on must belong to that very reading, otherwise the text is empty, and Qt
// shows no tooltip for an empty text.
QString TimeChart::MarkText(double ms) const {
    const std::size_t i = store_.LowerBound(static_cast<std::int64_t>(std::llround(ms)));
    const std::size_t k = store_.FirstMarkFrom(i);
    if (i >= store_.size() || k >= store_.Marks().size() || store_.Marks()[k].index != i) {
        return QString();
    }
    QStringList names;
    const auto events = store_.Marks()[k].events;
    for (std::size_t kind = 0; kind < marks_.size(); ++kind) {
        if ((events & kMarks[kind].events) != 0) {
            names << tr(kMarks[kind].name);
        }
    }
    const QString time = QDateTime::fromMSecsSinceEpoch(store_[i].acceptedMs).toString(QStringLiteral("HH:mm:ss"));
    return tr("%1 %2 (%3)")
        .arg(
            names.join(QStringLiteral(" / ")), time,
            QString::fromStdString(EventText(static_cast<protocol::MeasurementEvents>(events & ~protocol::kEventGap))));
}

// Describes the reading nearest to the cursor and puts the crosshair on that reading, not on the
// cursor. Returns false, with nothing filled in, when there are no readings.
bool TimeChart::ReadoutAt(QPointF chartPoint, qreal& crosshairX, QStringList& text) const {
    if (store_.empty()) {
        return false;
    }
    QAbstractSeries* voltage = lines_[0]->series();
    // Any line would do for the time, since all share the time axis.
    const double ms = chart()->mapToValue(chartPoint, voltage).x();
    // Starts at the first reading not before the cursor and steps back if the one before is
    // nearer: between readings at 1000 and 2000, 1400 picks 1000, and a tie at 1500 stays with
    // 2000. Past the end it takes the last reading.
    std::size_t i = store_.LowerBound(static_cast<std::int64_t>(std::llround(ms)));
    if (i == store_.size() || (i > 0 && ms - static_cast<double>(store_[i - 1].acceptedMs) <
                                            static_cast<double>(store_[i].acceptedMs) - ms)) {
        i = i > 0 ? i - 1 : 0;
    }
    const protocol::Measurement& m = store_[i];
    crosshairX = chart()->mapToPosition(QPointF(static_cast<double>(m.acceptedMs), 0), voltage).x();
    text << QDateTime::fromMSecsSinceEpoch(m.acceptedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
         << tr("电压 %1 V").arg(Number(m.VoltageV(), 2)) << tr("电流 %1 A").arg(Number(m.CurrentA(), 3))
         << tr("功率 %1 W").arg(Number(m.PowerW(), 3)) << tr("温度 %1 ℃").arg(m.temperatureC);
    const std::size_t k = store_.FirstMarkFrom(i);
    if (k < store_.Marks().size() && store_.Marks()[k].index == i) {
        // The gap is not masked out here as it is in MarkText.
        text << tr("事件 %1").arg(QString::fromStdString(EventText(store_.Marks()[k].events)));
    }
    return true;
}

} // namespace loadpanel::chart
