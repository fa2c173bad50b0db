#include "decimation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace loadpanel::chart {

namespace {

double TimeMs(const protocol::Measurement& m) {
    return static_cast<double>(m.acceptedMs);
}
double Volts(const protocol::Measurement& m) {
    return m.VoltageV();
}
double Amps(const protocol::Measurement& m) {
    return m.CurrentA();
}
double Watts(const protocol::Measurement& m) {
    return m.PowerW();
}
double Degrees(const protocol::Measurement& m) {
    return m.TemperatureC();
}
double AmpHours(const protocol::Measurement& m) {
    return m.CapacityAh();
}

double (*ValueFunction(Quantity quantity))(const protocol::Measurement&) {
    switch (quantity) {
    case Quantity::Time:
        return TimeMs;
    case Quantity::Voltage:
        return Volts;
    case Quantity::Current:
        return Amps;
    case Quantity::Power:
        return Watts;
    case Quantity::Temperature:
        return Degrees;
    case Quantity::Capacity:
        return AmpHours;
    }
    throw std::invalid_argument("unknown quantity");
}

int SummaryLineOf(Quantity quantity) {
    switch (quantity) {
    case Quantity::Voltage:
        return ReadingSummary::LineOf(&protocol::Measurement::voltage10mV);
    case Quantity::Current:
        return ReadingSummary::LineOf(&protocol::Measurement::currentMa);
    case Quantity::Power:
        return ReadingSummary::LineOf(&protocol::Measurement::powerMw);
    case Quantity::Temperature:
        return ReadingSummary::LineOf(&protocol::Measurement::temperatureC);
    default:
        return -1;
    }
}

std::uint8_t RisesBitOf(Quantity quantity) {
    switch (quantity) {
    case Quantity::Time:
        return ReadingSummary::kTimeRises;
    case Quantity::Capacity:
        return ReadingSummary::kCapacityRises;
    default:
        return 0;
    }
}

} // namespace

double ValueOf(const protocol::Measurement& m, Quantity quantity) {
    return ValueFunction(quantity)(m);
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
    : view_(view), xOf_(ValueFunction(view.x)), yOf_(ValueFunction(view.y)), summaryLine_(SummaryLineOf(view.y)),
      rises_(RisesBitOf(view.x)), line_(view.xFirst, view.xLast, view.columns, view.x == Quantity::Time) {}

std::size_t Decimation::Update(const protocol::MeasurementStore& store) {
    return Walk(store, nullptr);
}

std::size_t Decimation::Update(const ReadingSummary& summary) {
    return Walk(summary.store(), summaryLine_ >= 0 && rises_ != 0 ? &summary : nullptr);
}

void Decimation::Start(const protocol::MeasurementStore& store, const ReadingSummary* summary) {
    if (started_) {
        return;
    }
    started_ = true;
    std::size_t shown = store.size();
    if (view_.x == Quantity::Time) {
        // Begin one reading before the range, so the line reaches its left edge.
        const std::size_t first = store.LowerBound(static_cast<std::int64_t>(std::ceil(view_.xFirst)));
        nextReading_ = first > 0 ? first - 1 : 0;
        shown = store.LowerBound(static_cast<std::int64_t>(std::ceil(view_.xLast))) - nextReading_;
    }
    mark_ = store.FirstMarkFrom(nextReading_);
    // Blocks of at most a column's readings: one to four a column, each with the extremes of its own readings.
    level_ = -1;
    if (summary != nullptr) {
        for (std::size_t level = 0; level < summary->levels(); ++level) {
            if (ReadingSummary::BlockSize(level) * static_cast<std::size_t>(view_.columns) > shown) {
                break;
            }
            level_ = static_cast<int>(level);
        }
    }
}

bool Decimation::BreaksBefore(const std::vector<protocol::MeasurementStore::Mark>& marks, std::size_t index) {
    while (mark_ < marks.size() && (marks[mark_].index < index || (marks[mark_].events & view_.breakOn) == 0)) {
        ++mark_;
    }
    return mark_ < marks.size() && marks[mark_].index == index;
}

bool Decimation::Whole(const protocol::MeasurementStore& store, const ReadingSummary::Block& block, std::size_t first,
                       std::size_t last) const {
    if ((block.rises & rises_) == 0) {
        return false;
    }
    // Across an edge of the range its readings are taken one by one, so the first and last columns are exact.
    const bool overTime = view_.x == Quantity::Time;
    const double xFirst = overTime ? static_cast<double>(block.firstMs) : block.firstCapacity / 1000.0;
    const double xLast = overTime ? static_cast<double>(block.lastMs) : block.lastCapacity / 1000.0;
    if ((xFirst < view_.xFirst) != (xLast < view_.xFirst) || (xFirst > view_.xLast) != (xLast > view_.xLast)) {
        return false;
    }
    // Wider than a column (a gap in time, a fast stretch of the curve), a column could lose its own extremes.
    if (xLast - xFirst > (view_.xLast - view_.xFirst) / view_.columns) {
        return false;
    }
    // mark_ is the first break at or after `first`: the block is whole if the next one after `first` lies past it.
    const auto& marks = store.Marks();
    for (std::size_t k = mark_; k < marks.size() && marks[k].index <= last; ++k) {
        if (marks[k].index > first && (marks[k].events & view_.breakOn) != 0) {
            return false;
        }
    }
    return true;
}

void Decimation::Take(const protocol::Measurement& m, bool breaksBefore) {
    const double x = xOf_(m);
    line_.Add(x, yOf_(m), breaksBefore);
    if (view_.x == Quantity::Time && x > view_.xLast) {
        finished_ = true; // readings come in time order: nothing later lies inside the range
    }
}

std::size_t Decimation::Walk(const protocol::MeasurementStore& store, const ReadingSummary* summary) {
    if (finished_ || store.size() <= nextReading_) {
        return points().size();
    }
    Start(store, summary);
    // The open column's points were provisional: it goes on with the new readings.
    const std::vector<Point> oldTail = line_.Reopen();
    const std::size_t tailStart = points().size();

    const auto& marks = store.Marks();
    std::size_t i = nextReading_;
    while (i < store.size() && !finished_) {
        const bool breaks = BreaksBefore(marks, i);
        std::size_t taken = 0;
        // The largest block from `i` of at most a column's readings that spans at most a column.
        for (int level = summary != nullptr ? level_ : -1; level >= 0 && taken == 0; --level) {
            const std::size_t size = ReadingSummary::BlockSize(static_cast<std::size_t>(level));
            if (i % size != 0 || i / size >= summary->blocks(static_cast<std::size_t>(level))) {
                continue;
            }
            const ReadingSummary::Block& block = summary->block(static_cast<std::size_t>(level), i / size);
            const std::size_t last = i + size - 1;
            if (!Whole(store, block, i, last)) {
                continue;
            }
            // What the thinning keeps of a block: its first, lowest, highest and last reading.
            std::array<std::size_t, 4> which = {i, block.low[static_cast<std::size_t>(summaryLine_)],
                                                block.high[static_cast<std::size_t>(summaryLine_)], last};
            std::sort(which.begin(), which.end());
            const auto end = std::unique(which.begin(), which.end());
            for (auto it = which.begin(); it != end && !finished_; ++it) {
                Take(store[*it], *it == i && breaks);
            }
            taken = size;
        }
        if (taken == 0) {
            Take(store[i], breaks);
            taken = 1;
        }
        i += taken;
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

std::vector<Point> Decimate(const ReadingSummary& summary, const DecimationView& view) {
    Decimation decimation(view);
    decimation.Update(summary);
    return decimation.points();
}

} // namespace loadpanel::chart
