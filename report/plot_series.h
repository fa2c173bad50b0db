#pragma once
// The lines of a report's plots, thinned for drawing: for each pixel column the lowest and the highest value
// of the readings in it, in the order they came, so 360,000 readings draw as a few thousand points and a
// one-reading spike still shows. A gap in the readings breaks the line.

#include "measurement.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace loadpanel::report {

struct PlotPoint {
    double x;
    double y;
};
// One unbroken stretch of line.
using PlotLine = std::vector<PlotPoint>;

struct PlotRange {
    double low = 0;
    double high = 0;
    bool empty = true;
    void Include(double value);
};

// A value of the reading at an index.
using ValueAt = std::function<double(std::size_t index)>;

// The lines of y against x for `readings`, x spread over `columns` pixel columns between xLow and xHigh.
// `keep` picks the readings drawn (all when empty); x must not fall as the readings go on.
std::vector<PlotLine> ThinnedLines(const std::vector<protocol::Measurement>& readings, const ValueAt& x,
                                   const ValueAt& y, double xLow, double xHigh, int columns,
                                   const std::function<bool(std::size_t index)>& keep = {});

} // namespace loadpanel::report
