#pragma once
// The kept readings thinned for a page's chart as the window's chart thins its lines.

#include "measurement_store.h"

#include <cstddef>
#include <vector>

namespace loadpanel::web {

// The readings from `first`, thinned to about `points` as the window's chart thins its lines: for each of voltage,
// current, power and temperature over time, the lowest and highest reading of each column (chart::Decimation), and
// the readings those points are, in order.
std::vector<std::size_t> Thinned(const protocol::MeasurementStore& store, std::size_t first, std::size_t points);

} // namespace loadpanel::web
