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
    // Inside the plot the extremes matter; outside it only where the line enters and leaves.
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

std::size_t Decimation::Update(const protocol::MeasurementStore& store) {
    if (finished_ || store.size() == nextReading_) {
        return points_.size();
    }
    if (!started_) {
        started_ = true;
        if (view_.x == Quantity::Time) {
            // Begin one reading before the range, so the line reaches its left edge.
            const std::size_t first = store.LowerBound(static_cast<std::int64_t>(std::ceil(view_.xFirst)));
            runStart_ = first > 0 ? first - 1 : 0;
        }
        runPoint_ = 0;
    } else if (view_.x == Quantity::Time && openColumn_ < 0) {
        // Still left of the range: only the last reading before it is drawn, as a fresh decimation would.
        runStart_ = store.LowerBound(static_cast<std::int64_t>(std::ceil(view_.xFirst))) - 1;
        runPoint_ = 0;
    }
    // The open run is done again with the readings that joined it.
    const std::vector<Point> oldTail(points_.begin() + static_cast<std::ptrdiff_t>(runPoint_), points_.end());
    points_.resize(runPoint_);

    const auto& marks = store.Marks();
    std::size_t mark = store.FirstMarkFrom(runStart_ + 1);
    Run run;
    bool open = false;
    std::size_t i = runStart_;
    for (; i < store.size(); ++i) {
        const protocol::Measurement& m = store[i];
        const int column = ColumnOf(ValueOf(m, view_.x));
        const double y = ValueOf(m, view_.y);
        while (mark < marks.size() && marks[mark].index < i) {
            ++mark;
        }
        const bool breaks =
            open && mark < marks.size() && marks[mark].index == i && (marks[mark].events & view_.breakOn) != 0;
        if (open && (breaks || column != run.column)) {
            Emit(store, run);
            if (breaks) {
                points_.push_back({ValueOf(m, view_.x), std::numeric_limits<double>::quiet_NaN()});
            }
            open = false;
        }
        if (!open) {
            run = Run{column, i, i, i, i, y, y};
            runStart_ = i;
            runPoint_ = points_.size();
            open = true;
        } else {
            run.last = i;
            if (y < run.low) {
                run.low = y;
                run.lowest = i;
            }
            if (y > run.high) {
                run.high = y;
                run.highest = i;
            }
        }
        if (view_.x == Quantity::Time && column == view_.columns) {
            finished_ = true; // readings come in time order: nothing later lies inside the range
            ++i;
            break;
        }
    }
    if (open) {
        Emit(store, run);
        openColumn_ = run.column;
    }
    nextReading_ = i;

    std::size_t changed = runPoint_;
    while (changed < points_.size() && changed - runPoint_ < oldTail.size()) {
        const Point& was = oldTail[changed - runPoint_];
        const Point& now = points_[changed];
        const bool same = was.x == now.x && (was.y == now.y || (IsBreak(was) && IsBreak(now)));
        if (!same) {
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
