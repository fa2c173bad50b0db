#pragma once
// The line a chart shows for a long run: at most about two points per pixel column, the minimum and the maximum
// of the readings that fall in it, so a spike one reading long still shows. A zoom builds a new Decimation for
// the new range from the kept readings, so detail comes back. Where the readings stop for longer than a gap,
// the line breaks: a point whose y is NaN, which Qt Charts draws as no line. A reading alone between breaks
// gets a second point a column later, so it shows as a dash.
//
//   Decimation line({Quantity::Time, Quantity::Voltage, firstMs, lastMs, plotWidthPx});
//   line.Update(store);          // all readings so far
//   ...                          // more readings arrive
//   line.Update(store);          // only the last run is done again; returns the first point that changed
//
// Plain C++, so it is tested without a window.

#include "measurement_store.h"

#include <cstddef>
#include <vector>

namespace loadpanel::chart {

enum class Quantity { Time, Voltage, Current, Power, Temperature, Capacity };

// Time is ms since the Unix epoch; the others in V, A, W, ℃ and Ah.
double ValueOf(const protocol::Measurement& m, Quantity quantity);

struct Point {
    double x;
    double y; // NaN where the line breaks
};
bool IsBreak(const Point& point);

struct DecimationView {
    Quantity x = Quantity::Time;
    Quantity y = Quantity::Voltage;
    double xFirst = 0; // the visible range of x
    double xLast = 1;
    int columns = 1; // the plot's width in pixels
    // Events that break the line: a gap over time; on the discharge curve also a clear, or the line would run
    // back to zero capacity.
    protocol::MeasurementEvents breakOn = protocol::kEventGap;
};

class Decimation {
public:
    // Throws std::invalid_argument for an empty range or no columns.
    explicit Decimation(const DecimationView& view);

    // Takes in the readings `store` gained since the last call (all of them the first time). Returns the index of
    // the first point that differs from before, points().size() when none does: with the old size, nothing
    // changed when it equals it and points were only added when it is no smaller.
    std::size_t Update(const protocol::MeasurementStore& store);

    const std::vector<Point>& points() const { return points_; }
    const DecimationView& view() const { return view_; }

private:
    struct Run {
        int column = 0;
        std::size_t first = 0, last = 0, lowest = 0, highest = 0;
        double low = 0, high = 0;
    };

    int ColumnOf(double x) const;
    void Emit(const protocol::MeasurementStore& store, const Run& run);
    void EmitPoint(const protocol::MeasurementStore& store, std::size_t index);
    void DashIfAlone();

    DecimationView view_;
    std::vector<Point> points_;
    bool started_ = false;
    bool finished_ = false; // a time view has seen a reading past its range; later ones cannot show
    Run run_;               // the last run, still open to the next reading
    bool open_ = false;
    std::size_t runPoint_ = 0; // where the open run's points begin
    std::size_t nextReading_ = 0;
    std::size_t mark_ = 0;         // the first of the store's marks not yet passed
    std::size_t segmentStart_ = 0; // the first point after the last break
};

// The points of `view` for every reading in `store`.
std::vector<Point> Decimate(const protocol::MeasurementStore& store, const DecimationView& view);

} // namespace loadpanel::chart
