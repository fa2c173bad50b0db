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

Decimation::Decimation(const DecimationView& view) : view_(view) {
    if (!(view.xLast > view.xFirst) || view.columns < 1) {
        throw std::invalid_argument("a decimation needs a range and at least one column");
    }
}

int Decimation::ColumnOf(double x) const {
    if (x < view_.xFirst) {
        return -1;
    }
    if (x > view_.xLast) {
        return view_.columns;
    }
    const double column = std::floor((x - view_.xFirst) * view_.columns / (view_.xLast - view_.xFirst));
    return std::min(static_cast<int>(column), view_.columns - 1);
}

void Decimation::EmitPoint(const protocol::MeasurementStore& store, std::size_t index) {
    points_.push_back({ValueOf(store[index], view_.x), ValueOf(store[index], view_.y)});
}

void Decimation::Emit(const protocol::MeasurementStore& store, const Run& run) {
    // Inside the plot the extremes matter; outside it only where the line leaves and comes back.
    const bool visible = run.column >= 0 && run.column < view_.columns;
    std::size_t a = visible ? run.lowest : run.first;
    std::size_t b = visible ? run.highest : run.last;
    if (a > b) {
        std::swap(a, b);
    }
    EmitPoint(store, a);
    if (b != a) {
        EmitPoint(store, b);
    }
}

void Decimation::DashIfAlone() {
    // A line of one point draws nothing: a reading with gaps on both sides (one 读 取 now and then) gets a
    // dash one pixel column long.
    if (points_.size() == segmentStart_ + 1) {
        const Point alone = points_.back();
        points_.push_back({alone.x + (view_.xLast - view_.xFirst) / view_.columns, alone.y});
    }
}

std::size_t Decimation::Update(const protocol::MeasurementStore& store) {
    if (finished_ || store.size() <= nextReading_) {
        return points_.size();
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
    // The open run's points were provisional: it goes on with the new readings.
    const std::size_t tailStart = runPoint_;
    const std::vector<Point> oldTail(points_.begin() + static_cast<std::ptrdiff_t>(tailStart), points_.end());
    points_.resize(tailStart);

    const auto& marks = store.Marks();
    std::size_t i = nextReading_;
    for (; i < store.size(); ++i) {
        const protocol::Measurement& m = store[i];
        const int column = ColumnOf(ValueOf(m, view_.x));
        const double y = ValueOf(m, view_.y);
        while (mark_ < marks.size() && marks[mark_].index < i) {
            ++mark_;
        }
        const bool breaks =
            open_ && mark_ < marks.size() && marks[mark_].index == i && (marks[mark_].events & view_.breakOn) != 0;
        if (open_ && overTime && run_.column < 0 && column < 0) {
            open_ = false; // still left of the range: only the last reading before it is drawn
            points_.clear();
            segmentStart_ = 0;
        } else if (open_ && (breaks || column != run_.column)) {
            Emit(store, run_);
            if (breaks) {
                DashIfAlone();
                points_.push_back({ValueOf(m, view_.x), std::numeric_limits<double>::quiet_NaN()});
                segmentStart_ = points_.size();
            }
            open_ = false;
        }
        if (!open_) {
            run_ = Run{column, i, i, i, i, y, y};
            runPoint_ = points_.size();
            open_ = true;
        } else {
            run_.last = i;
            if (y < run_.low) {
                run_.low = y;
                run_.lowest = i;
            }
            if (y > run_.high) {
                run_.high = y;
                run_.highest = i;
            }
        }
        if (overTime && column == view_.columns) {
            finished_ = true; // readings come in time order: nothing later lies inside the range
            ++i;
            break;
        }
    }
    if (open_) {
        Emit(store, run_);
        DashIfAlone();
    }
    nextReading_ = i;

    // Points before the old tail were final; compare the rest.
    std::size_t changed = tailStart;
    while (changed < points_.size() && changed - tailStart < oldTail.size()) {
        const Point& was = oldTail[changed - tailStart];
        const Point& now = points_[changed];
        if (!(was.x == now.x && (was.y == now.y || (IsBreak(was) && IsBreak(now))))) {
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
