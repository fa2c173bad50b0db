/*
 * Runs once over the readings and feeds each drawn one to a separate column thinner per curve, all
 * with the same x and the same break flag, so the curves stay aligned.
 */
#include "plot_series.h"

namespace loadpanel::report {

std::vector<std::vector<chart::Point>> ThinnedLines(const std::vector<protocol::Measurement>& readings,
                                                    const ValueAt& x, const std::vector<ValueAt>& ys, double xLow,
                                                    double xHigh, int columns,
                                                    const std::function<bool(std::size_t index)>& keep) {
    std::vector<chart::ColumnThinning> thinned(ys.size(), chart::ColumnThinning(xLow, xHigh, columns, true));
    bool gap = false; // since the last reading drawn
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // Tested before `keep`, so a gap beside a skipped reading is held for the next drawn one:
        // with 0 and 3 drawn and a gap between 1 and 2, the lines break at 3.
        gap = gap || (i > 0 && (protocol::EventsBetween(&readings[i - 1], readings[i]) & protocol::kEventGap) != 0);
        if (keep && !keep(i)) {
            continue;
        }
        const double at = x(i);
        for (std::size_t k = 0; k < ys.size(); ++k) {
            thinned[k].Add(at, ys[k](i), gap);
        }
        gap = false;
    }
    std::vector<std::vector<chart::Point>> lines;
    for (chart::ColumnThinning& line : thinned) {
        line.Close();
        lines.push_back(line.points());
    }
    return lines;
}

} // namespace loadpanel::report
