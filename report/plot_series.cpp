#include "plot_series.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::report {

void PlotRange::Include(double value) {
    if (empty) {
        low = high = value;
        empty = false;
        return;
    }
    low = std::min(low, value);
    high = std::max(high, value);
}

namespace {

// The readings of one pixel column: the first, the lowest, the highest and the last, drawn in their order.
class Column {
public:
    bool Empty() const { return count_ == 0; }
    void Add(double x, double y) {
        if (count_ == 0) {
            first_ = low_ = high_ = last_ = {x, y};
        } else {
            if (y < low_.y) {
                low_ = {x, y};
            }
            if (y > high_.y) {
                high_ = {x, y};
            }
            last_ = {x, y};
        }
        ++count_;
    }
    void EmitTo(PlotLine& line) {
        if (count_ == 0) {
            return;
        }
        line.push_back(first_);
        const bool lowFirst = low_.x <= high_.x;
        for (const PlotPoint& p : {lowFirst ? low_ : high_, lowFirst ? high_ : low_, last_}) {
            if (p.x != line.back().x || p.y != line.back().y) {
                line.push_back(p);
            }
        }
        count_ = 0;
    }

private:
    PlotPoint first_{}, low_{}, high_{}, last_{};
    int count_ = 0;
};

} // namespace

std::vector<PlotLine> ThinnedLines(const std::vector<protocol::Measurement>& readings, const ValueAt& x,
                                   const ValueAt& y, double xLow, double xHigh, int columns,
                                   const std::function<bool(std::size_t index)>& keep) {
    std::vector<PlotLine> lines;
    if (columns <= 0 || !(xHigh > xLow)) {
        return lines;
    }
    const double perColumn = (xHigh - xLow) / columns;
    PlotLine line;
    Column column;
    long columnIndex = -1;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (keep && !keep(i)) {
            continue;
        }
        const bool gap = i > 0 && (protocol::EventsBetween(&readings[i - 1], readings[i]) & protocol::kEventGap) != 0;
        const double px = x(i);
        const long index = static_cast<long>(std::floor((px - xLow) / perColumn));
        if (gap || index != columnIndex) {
            column.EmitTo(line);
            columnIndex = index;
        }
        if (gap && !line.empty()) {
            lines.push_back(std::move(line));
            line.clear();
        }
        column.Add(px, y(i));
    }
    column.EmitTo(line);
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace loadpanel::report
