#pragma once
// The line a chart or a report's plot shows for a long run: at most about two points per pixel column, the minimum and
// the maximum of the readings that fall in it, so a spike one reading long still shows. A zoom builds a new Decimation
// for the new range from the kept readings, so detail comes back. Where the readings stop for longer than a gap, the
// line breaks: a point whose y is NaN, which Qt Charts draws as no line. A reading alone between breaks gets a second
// point a column later, so it shows as a dash.
//
//   ReadingSummary summary(store);
//   Decimation line({Quantity::Time, Quantity::Voltage, firstMs, lastMs, plotWidthPx});
//   line.Update(summary);        // all readings so far
//   ...                          // more readings arrive: summary.CatchUp()
//   line.Update(summary);        // only the last run is done again; returns the first point that changed
//
// Fed from a ReadingSummary, the line is drawn from blocks of at most a column's readings and width, each taken as its
// first, its lowest, its highest and its last reading: a spike one reading long still shows, at a cost that
// follows the columns, not the readings. A block across a column's edge gives its extremes to the column they
// fall in, so a column may miss the extreme of its part of that block, never one of its own blocks'. A range
// with fewer than 16 readings a column, and readings past the last whole block, are taken one by one, as
// Update(store) takes them all.
//
// Plain C++, so it is tested without a window and the report draws with it.

#include "measurement_store.h"
#include "reading_summary.h"

#include <algorithm>
#include <cmath>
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

// The thinning itself, fed readings in order as x and y: for each pixel column of [xFirst, xLast] the lowest and
// the highest y, in the order they came; outside the range only where the line leaves and comes back. The report's
// plots feed it directly; Decimation feeds it from the kept readings.
class ColumnThinning {
public:
    // With `xRises` (x never falls, as time does) readings left of the range are dropped but the last, which takes
    // the line to the left edge. Throws std::invalid_argument for an empty range or no columns.
    ColumnThinning(double xFirst, double xLast, int columns, bool xRises);

    // The next reading; with `breaksBefore` the line breaks between the one before and it.
    void Add(double x, double y, bool breaksBefore);
    // Puts out the last column's points (and a dash for a reading alone). They stay provisional: Reopen takes them
    // back, so that the next readings can still join that column.
    void Close();
    // The points Close put out last, taken back.
    std::vector<Point> Reopen();

    const std::vector<Point>& points() const { return points_; }

    // The column `x` falls in: -1 left of the range, `columns` right of it.
    int ColumnOf(double x) const;

private:
    struct Extreme {
        Point point;
        std::size_t order = 0; // which reading of its column
    };
    struct Column {
        int index = 0;
        std::size_t count = 0;
        Point first{}, last{};
        Extreme low, high;
    };

    void StartColumn(int index, Point point, bool breaksBefore);
    void Emit(const Column& column);
    void DashIfAlone();

    double xFirst_, xLast_;
    double columnsPerX_; // a multiplication a reading, not a division
    int columns_;
    bool xRises_;
    std::vector<Point> points_;
    Column column_; // the last column, still open to the next reading
    bool open_ = false;
    std::size_t columnPoint_ = 0;  // where the open column's points begin
    std::size_t segmentStart_ = 0; // the first point after the last break
};

class Decimation {
public:
    // Throws std::invalid_argument for an empty range or no columns.
    explicit Decimation(const DecimationView& view);

    // Takes in the readings `store` gained since the last call (all of them the first time). Returns the index of
    // the first point that differs from before, points().size() when none does: with the old size, nothing
    // changed when it equals it and points were only added when it is no smaller.
    std::size_t Update(const protocol::MeasurementStore& store);
    // The same from the summary's whole blocks, and the readings past them one by one.
    std::size_t Update(const ReadingSummary& summary);

    const std::vector<Point>& points() const { return line_.points(); }
    const DecimationView& view() const { return view_; }

private:
    using Value = double (*)(const protocol::Measurement&);

    std::size_t Walk(const protocol::MeasurementStore& store, const ReadingSummary* summary);
    void Start(const protocol::MeasurementStore& store, const ReadingSummary* summary);
    // Whether time (or capacity) never falls in the block and no break lies after its first reading.
    bool Whole(const protocol::MeasurementStore& store, const ReadingSummary::Block& block, std::size_t first,
               std::size_t last) const;
    bool BreaksBefore(const std::vector<protocol::MeasurementStore::Mark>& marks, std::size_t index);
    void Take(const protocol::Measurement& m, bool breaksBefore);

    DecimationView view_;
    Value xOf_, yOf_;        // chosen once, not a switch a reading
    int summaryLine_ = -1;   // the summary's line of y; -1: none, every reading is walked
    std::uint8_t rises_ = 0; // the summary's bit that x never falls
    ColumnThinning line_;
    bool started_ = false;
    bool finished_ = false; // a time view has seen a reading past its range; later ones cannot show
    std::size_t nextReading_ = 0;
    int level_ = -1;       // the summary's level drawn from; -1: every reading
    std::size_t mark_ = 0; // the first of the store's marks that breaks the line, at or after the next reading
};

// Taken a reading at a time: the common case, one more reading in the open column, stays inline.
inline int ColumnThinning::ColumnOf(double x) const {
    if (x < xFirst_) {
        return -1;
    }
    if (x > xLast_) {
        return columns_;
    }
    const double column = std::floor((x - xFirst_) * columnsPerX_);
    return std::min(static_cast<int>(column), columns_ - 1);
}

inline void ColumnThinning::Add(double x, double y, bool breaksBefore) {
    const int index = ColumnOf(x);
    if (!open_ || breaksBefore || index != column_.index || (xRises_ && index < 0)) {
        StartColumn(index, {x, y}, breaksBefore);
        return;
    }
    column_.last = {x, y};
    if (y < column_.low.point.y) {
        column_.low = {{x, y}, column_.count};
    }
    if (y > column_.high.point.y) {
        column_.high = {{x, y}, column_.count};
    }
    ++column_.count;
}

// The points of `view` for every reading in `store`.
std::vector<Point> Decimate(const protocol::MeasurementStore& store, const DecimationView& view);
std::vector<Point> Decimate(const ReadingSummary& summary, const DecimationView& view);

} // namespace loadpanel::chart
