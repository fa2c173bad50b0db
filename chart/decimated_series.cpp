/*
 * Carries thinned points into a Qt series with as few calls as it can. Decimate works out the
 * points and Show hands them over; after that, Update appends or replaces as new readings come in.
 * shown_ tells whether the series matches decimation_, and Update does nothing until both steps
 * are done.
 */
#include "decimated_series.h"

namespace loadpanel::chart {

namespace {

const std::vector<Point> kNoPoints;

QList<QPointF> ToQt(std::vector<Point>::const_iterator first, std::vector<Point>::const_iterator last) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(last - first));
    for (auto it = first; it != last; ++it) {
        points.append(QPointF(it->x, it->y)); // a NaN y is a break: Qt Charts draws no line to or from it
    }
    return points;
}

} // namespace

DecimatedSeries::DecimatedSeries(QXYSeries* series, Quantity x, Quantity y, protocol::MeasurementEvents breakOn)
    : series_(series), x_(x), y_(y), breakOn_(breakOn) {}

const std::vector<Point>& DecimatedSeries::points() const {
    return decimation_ ? decimation_->points() : kNoPoints;
}

void DecimatedSeries::Rebuild(const ReadingSummary& summary, double xFirst, double xLast, int columns) {
    Decimate(summary, xFirst, xLast, columns);
    Show();
}

void DecimatedSeries::Decimate(const ReadingSummary& summary, double xFirst, double xLast, int columns) {
    shown_ = false;
    // Written as a negation so that a NaN bound is refused too; Decimation's constructor would
    // throw on such a range.
    if (!(xLast > xFirst) || columns < 1) {
        decimation_.reset();
        return;
    }
    decimation_.emplace(DecimationView{x_, y_, xFirst, xLast, columns, breakOn_});
    decimation_->Update(summary);
}

void DecimatedSeries::Show() {
    if (shown_) {
        return;
    }
    shown_ = true;
    if (!decimation_) {
        series_->clear();
        return;
    }
    series_->replace(ToQt(decimation_->points().begin(), decimation_->points().end()));
    ++replaces_;
}

void DecimatedSeries::Empty() {
    decimation_.reset();
    // An empty series already matches having no decimation, so a Show straight after this has
    // nothing to do.
    shown_ = true;
    if (series_->count() > 0) {
        series_->clear();
    }
}

void DecimatedSeries::Update(const ReadingSummary& summary) {
    if (!decimation_ || !shown_) {
        return;
    }
    const std::size_t before = decimation_->points().size();
    const std::size_t changed = decimation_->Update(summary);
    const std::vector<Point>& now = decimation_->points();
    // changed is the index of the first point that differs. With 100 points before, 102 now and
    // changed at 100, the last two are appended; with changed at 98, old points have moved and all
    // 102 are replaced.
    if (changed == now.size() && now.size() == before) {
        return;
    }
    if (changed >= before) {
        series_->append(ToQt(now.begin() + static_cast<std::ptrdiff_t>(before), now.end()));
        ++appends_;
    } else {
        series_->replace(ToQt(now.begin(), now.end()));
        ++replaces_;
    }
}

} // namespace loadpanel::chart
