#pragma once
// Where the chart marks what happened: output on and off, a protection trip and a counter clear, at the reading
// that showed it. A gap is not marked: the line breaks there instead.

#include "decimation.h"

#include <string>
#include <vector>

namespace loadpanel::chart {

struct EventMark {
    double x;                           // time, ms since the Unix epoch
    double voltage;                     // where on the voltage line it sits
    protocol::MeasurementEvents events; // without the gap
};

// The marks of readings in [xFirst, xLast], at most `limit` (the first ones; a run that trips a thousand times
// is better read in its data file).
std::vector<EventMark> EventMarks(const protocol::MeasurementStore& store, double xFirst, double xLast,
                                  std::size_t limit);

// The words of a set of events, joined by spaces ("trip_uvlo output_off").
std::string EventText(protocol::MeasurementEvents events);

} // namespace loadpanel::chart
