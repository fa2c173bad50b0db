#include "decimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace loadpanel::chart {

double ValueOf(const protocol::Measurement& m, Quantity quantity) {
    switch (quantity) {
    case Quantity::Time:
        return static_cast<double>(m.acceptedMs);
    case Quantity::Voltage:
        return m.VoltageV();
    case Quantity::Current:
        return m.CurrentA();
    case Quantity::Power:
        return m.PowerW();
    case Quantity::Temperature:
        return m.TemperatureC();
    case Quantity::Capacity:
        return m.CapacityAh();
    }
    throw std::invalid_argument("unknown quantity");
}

bool IsBreak(const Point& point) {
    return std::isnan(point.y);
}

ColumnThinning::ColumnThinning(double xFirst, double xLast, int columns, bool xRises)
    : xFirst_(xFirst), xLast_(xLast), columnsPerX_(columns / (xLast - xFirst)), columns_(columns), xRises_(xRises) {
    if (!(xLast > xFirst) || columns < 1) {
        throw std::invalid_argument("a decimation needs a range and at least one column");
    }
}

void ColumnThinning::Emit(const Column& column) {
    // Inside the plot the extremes matter; outside it only where the line leaves and comes back.
    const bool visible = column.index >= 0 && column.index < columns_;
    Extreme a = visible ? column.low : Extreme{column.first, 0};
    Extreme b = visible ? column.high : Extreme{column.last, column.count - 1};
    if (a.order > b.order) {
        std::swap(a, b);
    }
    points_.push_back(a.point);
    if (b.order != a.order) {
        points_.push_back(b.point);
    }
}

void ColumnThinning::DashIfAlone() {
    // A line of one point draws nothing: a reading with gaps on both sides (one 读 取 now and then) gets a
    // dash one pixel column long.
    if (points_.size() == segmentStart_ + 1) {
        const Point alone = points_.back();
        points_.push_back({alone.x + (xLast_ - xFirst_) / columns_, alone.y});
    }
}

void ColumnThinning::StartColumn(int index, Point point, bool breaksBefore) {
    if (open_ && xRises_ && column_.index < 0 && index < 0) {
        open_ = false; // still left of the range: only the last reading before it is drawn
        points_.clear();
        segmentStart_ = 0;
    } else if (open_) {
        Emit(column_);
        if (breaksBefore) {
            DashIfAlone();
            points_.push_back({point.x, std::numeric_limits<double>::quiet_NaN()});
            segmentStart_ = points_.size();
        }
    }
    column_ = Column{index, 1, point, point, {point, 0}, {point, 0}};
    columnPoint_ = points_.size();
    open_ = true;
}

void ColumnThinning::Close() {
    if (open_) {
        Emit(column_);
        DashIfAlone();
    }
}

std::vector<Point> ColumnThinning::Reopen() {
    const auto from = points_.begin() + static_cast<std::ptrdiff_t>(columnPoint_);
    std::vector<Point> taken(from, points_.end());
    points_.erase(from, points_.end());
    return taken;
}

Decimation::Decimation(const DecimationView& view)
    : view_(view), line_(view.xFirst, view.xLast, view.columns, view.x == Quantity::Time) {}

std::size_t Decimation::Update(const protocol::MeasurementStore& store) {
    if (finished_ || store.size() <= nextReading_) {
        return points().size();
    }
    const bool overTime = view_.x == Quantity::Time;
    if (!started_) {
        started_ = true;
        if (overTime) {
            // Begin one reading before the range, so the line reaches its left edge.
            const std::size_t first = store.LowerBound(static_cast<std::int64_t>(std::ceil(view_.xFirst)));
            nextReading_ = first > 0 ? first - 1 : 0;
        }
        mark_ = store.FirstMarkFrom(nextReading_);
    }
    // The open column's points were provisional: it goes on with the new readings.
    const std::vector<Point> oldTail = line_.Reopen();
    const std::size_t tailStart = points().size();

    const auto& marks = store.Marks();
    std::size_t i = nextReading_;
    for (; i < store.size(); ++i) {
        const protocol::Measurement& m = store[i];
        while (mark_ < marks.size() && marks[mark_].index < i) {
            ++mark_;
        }
        const bool breaks =
            mark_ < marks.size() && marks[mark_].index == i && (marks[mark_].events & view_.breakOn) != 0;
        const double x = ValueOf(m, view_.x);
        line_.Add(x, ValueOf(m, view_.y), breaks);
        if (overTime && x > view_.xLast) {
            finished_ = true; // readings come in time order: nothing later lies inside the range
            ++i;
            break;
        }
    }
    line_.Close();
    nextReading_ = i;

    // Points before the old tail were final; compare the rest.
    const std::vector<Point>& now = points();
    std::size_t changed = tailStart;
    while (changed < now.size() && changed - tailStart < oldTail.size()) {
        const Point& was = oldTail[changed - tailStart];
        const Point& is = now[changed];
        if (!(was.x == is.x && (was.y == is.y || (IsBreak(was) && IsBreak(is))))) {
            break;
        }
        ++changed;
    }
    return changed;
}

std::vector<Point> Decimate(const protocol::MeasurementStore& store, const DecimationView& view) {
    Decimation decimation(view);
    decimation.Update(store);
    return decimation.points();
}

} // namespace loadpanel::chart
