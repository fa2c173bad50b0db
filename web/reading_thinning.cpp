/*
 * Returns indices into the store rather than copies of readings: a short tail comes back whole, a
 * longer one as the union of what four chart lines keep.
 */
#include "reading_thinning.h"

#include "decimation.h"

#include <algorithm>
#include <set>

namespace loadpanel::web {

std::vector<std::size_t> Thinned(const protocol::MeasurementStore& store, std::size_t first, std::size_t points) {
    std::vector<std::size_t> kept;
    // The subtraction is unsigned, so first must not exceed store.size().
    if (store.size() - first <= points) {
        for (std::size_t i = first; i < store.size(); ++i) {
            kept.push_back(i);
        }
        return kept;
    }
    const double firstMs = static_cast<double>(store[first].acceptedMs);
    // Keeps the time span at least 1 ms wide when the readings share one time.
    const double lastMs = std::max(firstMs + 1, static_cast<double>(store.back().acceptedMs));
    // Four lines with a low and a high make 8 points per column, so 800 points give 100 columns.
    const int columns = std::max<int>(1, static_cast<int>(points / 8));
    // The set merges readings picked by several lines and keeps the indices ascending.
    std::set<std::size_t> chosen{first, store.size() - 1};
    for (chart::Quantity y :
         {chart::Quantity::Voltage, chart::Quantity::Current, chart::Quantity::Power, chart::Quantity::Temperature}) {
        chart::Decimation line({chart::Quantity::Time, y, firstMs, lastMs, columns});
        line.Update(store);
        for (const chart::Point& point : line.points()) {
            const auto ms = static_cast<std::int64_t>(point.x);
            const std::size_t at = store.LowerBound(ms);
            // A dash's second point and a break are no reading of their own.
            if (!chart::IsBreak(point) && at >= first && at < store.size() && store[at].acceptedMs == ms) {
                chosen.insert(at);
            }
        }
    }
    kept.assign(chosen.begin(), chosen.end());
    return kept;
}

} // namespace loadpanel::web
