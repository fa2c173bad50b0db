#pragma once
// The lines of a report's plots, thinned for drawing by the chart's ColumnThinning: for each pixel column the
// lowest and the highest value of the readings in it, so 360,000 readings draw as a few thousand points and a
// one-reading spike still shows. A gap in the readings breaks the line (a point whose y is NaN).

#include "decimation.h"
#include "measurement.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace loadpanel::report {

// A value of the reading at an index.
using ValueAt = std::function<double(std::size_t index)>;

// The lines of each of `ys` against x for `readings`, in one pass, x spread over `columns` pixel columns between
// xLow and xHigh. `keep` picks the readings drawn (all when empty); a gap anywhere between two drawn ones breaks
// the lines. x must not fall as the readings go on.
std::vector<std::vector<chart::Point>> ThinnedLines(const std::vector<protocol::Measurement>& readings,
                                                    const ValueAt& x, const std::vector<ValueAt>& ys, double xLow,
                                                    double xHigh, int columns,
                                                    const std::function<bool(std::size_t index)>& keep = {});

} // namespace loadpanel::report
