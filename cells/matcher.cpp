/*
 * Splits cells into parallel groups of near-equal capacity by local search. MatchPack sorts the
 * candidates, keeps the strongest S·P, and builds a Work that Equalize improves by swaps, first
 * from a greedy fill and then from shuffled starts. The best result goes through UseSpares and
 * then BalanceResistance, in that order because UseSpares equalizes again without looking at
 * resistance and would undo the balancing. Cells are handled throughout as indices into the
 * caller's vector, and a Work's running sums must be kept in step with its groups.
 */
#include "matcher.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace loadpanel::cells {

namespace {

// Running sums pick up rounding errors as cells are swapped, so a difference this small counts as
// none. Without the margin Equalize could keep swapping on rounding noise and not end.
constexpr double kEpsilonMah = 1e-9;

// A trial arrangement. sums[g] must equal the capacities in groups[g]: whoever moves a cell
// adjusts both sums or calls Resum. The cells are borrowed by pointer and must outlive the Work.
struct Work {
    const std::vector<MatchCell>* cells;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<double> sums;

    double Cap(std::size_t i) const { return (*cells)[i].capacityMah; }
    void Resum() {
        sums.assign(groups.size(), 0.0);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            for (std::size_t i : groups[g]) {
                sums[g] += Cap(i);
            }
        }
    }
    // Needs at least one sum, since it reads the lowest and the highest; MatchPack ensures this by
    // refusing zero groups.
    double Spread() const {
        const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
        return *hi - *lo;
    }
    // Tells apart arrangements of equal spread by their middle groups: 100, 100, 110 and 100, 105,
    // 110 both spread by 10, but their square sums are about 66.7 and 50, so the second is the
    // more even.
    double SquareSum() const {
        const double mean = std::accumulate(sums.begin(), sums.end(), 0.0) / static_cast<double>(sums.size());
        double total = 0.0;
        for (double s : sums) {
            total += (s - mean) * (s - mean);
        }
        return total;
    }
};

// For each pair of groups, the one swap of a cell between them that brings their sums closest; a swap that makes
// two groups more equal keeps both inside their old range, so the spread never grows. Until no swap helps.
void Equalize(Work& w) {
    // This ends because each accepted swap brings two sums closer while their total stays the
    // same, so the squares' sum falls every time and there are finitely many arrangements.
    const std::size_t s = w.groups.size();
    bool improved = true;
    std::vector<std::size_t> sorted;
    while (improved) {
        improved = false;
        for (std::size_t g = 0; g < s; ++g) {
            for (std::size_t h = g + 1; h < s; ++h) {
                const double d = w.sums[g] - w.sums[h];
                if (std::abs(d) <= kEpsilonMah) {
                    continue;
                }
                // h's cells by capacity: for each a in g, the b nearest a − d/2.
                sorted = w.groups[h];
                std::sort(sorted.begin(), sorted.end(),
                          [&](std::size_t x, std::size_t y) { return w.Cap(x) < w.Cap(y); });
                double best = std::abs(d);
                std::size_t bestA = 0;
                std::size_t bestB = 0;
                for (std::size_t ai = 0; ai < w.groups[g].size(); ++ai) {
                    // Trading a for b changes the difference d to d − 2(a − b), which is zero when
                    // b = a − d/2. With sums 6100 and 6000, d is 100, so a cell of 3050 looks for
                    // one of 3000 and both groups end at 6050.
                    const double target = w.Cap(w.groups[g][ai]) - d / 2.0;
                    auto it = std::lower_bound(sorted.begin(), sorted.end(), target,
                                               [&](std::size_t x, double t) { return w.Cap(x) < t; });
                    // lower_bound gives the first cell at or above the target, but the one just
                    // below may be nearer, so both are tried. At the start of the list the same
                    // cell is tried twice, which changes nothing.
                    for (auto c : {it, it == sorted.begin() ? it : it - 1}) {
                        if (c == sorted.end()) {
                            continue;
                        }
                        const double delta = w.Cap(w.groups[g][ai]) - w.Cap(*c);
                        const double after = std::abs(d - 2.0 * delta);
                        if (after < best - kEpsilonMah) {
                            best = after;
                            bestA = ai;
                            // `sorted` is a reordered copy, so the cell's place in the group
                            // itself has to be looked up for the swap.
                            bestB = static_cast<std::size_t>(std::find(w.groups[h].begin(), w.groups[h].end(), *c) -
                                                             w.groups[h].begin());
                        }
                    }
                }
                // Without a swap that helps, bestA and bestB are still 0 and name no chosen pair,
                // so nothing may be swapped then.
                if (best < std::abs(d) - kEpsilonMah) {
                    const double delta = w.Cap(w.groups[g][bestA]) - w.Cap(w.groups[h][bestB]);
                    std::swap(w.groups[g][bestA], w.groups[h][bestB]);
                    w.sums[g] -= delta;
                    w.sums[h] += delta;
                    improved = true;
                }
            }
        }
    }
}

// A spare takes a cell's place in the group of most capacity where that narrows the spread and leaves that group at or
// above the weakest one: the pack's capacity (its weakest group's) never drops. Then the groups are equalized again.
void UseSpares(Work& w, std::vector<std::size_t>& spares) {
    // One exchange a round, each narrowing the spread by more than the epsilon; the limit bounds
    // the running time.
    for (int round = 0; round < 1000 && !spares.empty(); ++round) {
        const auto top = static_cast<std::size_t>(std::max_element(w.sums.begin(), w.sums.end()) - w.sums.begin());
        const double low = *std::min_element(w.sums.begin(), w.sums.end());
        const double spread = w.Spread();
        double bestSpread = spread - kEpsilonMah;
        std::size_t bestCell = 0;
        // An index one past the last spare means that no exchange has been found.
        std::size_t bestSpare = spares.size();
        for (std::size_t ci = 0; ci < w.groups[top].size(); ++ci) {
            for (std::size_t si = 0; si < spares.size(); ++si) {
                const double after = w.sums[top] - w.Cap(w.groups[top][ci]) + w.Cap(spares[si]);
                // With sums 6100 and 6000, replacing a 3100 cell by a 3020 spare gives 6020 and a
                // spread of 20. A 2980 spare would give 5980, below the weakest group, and is
                // refused.
                if (after < low - kEpsilonMah || after >= w.sums[top]) {
                    continue;
                }
                // The new spread: this group's new sum against the others.
                double hi = after;
                double lo = after;
                for (std::size_t g = 0; g < w.sums.size(); ++g) {
                    if (g != top) {
                        hi = std::max(hi, w.sums[g]);
                        lo = std::min(lo, w.sums[g]);
                    }
                }
                if (hi - lo < bestSpread) {
                    bestSpread = hi - lo;
                    bestCell = ci;
                    bestSpare = si;
                }
            }
        }
        if (bestSpare == spares.size()) {
            return;
        }
        // The displaced cell becomes a spare itself, so the list stays the full set of cells left
        // out and the cell can return in a later round. The sums are stale after this until Resum.
        std::swap(w.groups[top][bestCell], spares[bestSpare]);
        w.Resum();
        Equalize(w);
    }
}

// Each cell, highest first, into the group with the least capacity that still has room.
void FillGreedy(Work& w, const std::vector<std::size_t>& order, std::size_t parallel) {
    // `order` may hold no more cells than the groups have room for, or no group could be picked.
    // With 3100, 3000, 2900 and 2800 into two groups of two, the third cell joins 3000 and the
    // fourth joins 3100: 5900 each. Ties go to the lower group number.
    for (auto& g : w.groups) {
        g.clear();
    }
    w.sums.assign(w.groups.size(), 0.0);
    for (std::size_t i : order) {
        std::size_t pick = w.groups.size();
        for (std::size_t g = 0; g < w.groups.size(); ++g) {
            if (w.groups[g].size() < parallel && (pick == w.groups.size() || w.sums[g] < w.sums[pick])) {
                pick = g;
            }
        }
        w.groups[pick].push_back(i);
        w.sums[pick] += w.Cap(i);
    }
}

// Conductances add in parallel: 20 and 30 mΩ give 1/(0.05 + 0.0333) = 12 mΩ. The negated
// comparison also turns away NaN, along with zero and negative values.
std::optional<double> GroupIr(const std::vector<MatchCell>& cells, const std::vector<std::size_t>& group) {
    double conductance = 0.0;
    for (std::size_t i : group) {
        if (!cells[i].irMohm || !(*cells[i].irMohm > 0)) {
            return std::nullopt;
        }
        conductance += 1.0 / *cells[i].irMohm;
    }
    return 1.0 / conductance;
}

// The spread of the groups' resistances, and their squares' sum as the finer measure; nothing when a group has
// a cell without one.
std::optional<std::pair<double, double>> IrBalance(const std::vector<MatchCell>& cells,
                                                   const std::vector<std::vector<std::size_t>>& groups) {
    std::vector<double> r;
    for (const auto& g : groups) {
        const auto ir = GroupIr(cells, g);
        if (!ir) {
            return std::nullopt;
        }
        r.push_back(*ir);
    }
    const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    const double mean = std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(r.size());
    double squares = 0.0;
    for (double x : r) {
        squares += (x - mean) * (x - mean);
    }
    return std::make_pair(*hi - *lo, squares);
}

// Swaps of cells within kCapacityTie of each other that balance the groups' resistance and keep the capacity
// spread where it is.
void BalanceResistance(Work& w) {
    auto balance = IrBalance(*w.cells, w.groups);
    if (!balance) {
        return;
    }
    // Fixed once before the first swap, so that small losses from many swaps cannot add up.
    const double spreadLimit = w.Spread() + kEpsilonMah;
    bool improved = true;
    for (int round = 0; improved && round < 100; ++round) {
        improved = false;
        for (std::size_t g = 0; g < w.groups.size(); ++g) {
            for (std::size_t h = g + 1; h < w.groups.size(); ++h) {
                for (std::size_t& a : w.groups[g]) {
                    for (std::size_t& b : w.groups[h]) {
                        const double delta = w.Cap(a) - w.Cap(b);
                        // Cells of 3000 and 3002 mAh may trade places, as 2 is within 0.1 % of
                        // 3002; 3000 and 3004 may not, as 4 is more than 3.004.
                        if (std::abs(delta) > kCapacityTie * std::max(w.Cap(a), w.Cap(b))) {
                            continue;
                        }
                        // The swap is made on trial in the groups themselves, measured, and undone
                        // together with its sums if it does not pass.
                        std::swap(a, b);
                        w.sums[g] -= delta;
                        w.sums[h] += delta;
                        const auto after = IrBalance(*w.cells, w.groups);
                        // A swap stays if it narrows the resistance spread, or leaves it alone and
                        // evens out the groups between. The small margins keep rounding from
                        // passing as progress.
                        if (w.Spread() <= spreadLimit && after &&
                            (after->first < balance->first - 1e-12 ||
                             (after->first <= balance->first + 1e-12 && after->second < balance->second - 1e-12))) {
                            balance = after;
                            improved = true;
                        } else {
                            std::swap(a, b);
                            w.sums[g] += delta;
                            w.sums[h] -= delta;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

double CapacitySpread(const std::vector<MatchCell>& cells, const std::vector<std::vector<std::size_t>>& groups) {
    Work w{&cells, groups, {}};
    w.Resum();
    return w.Spread();
}

std::optional<PackMatch> MatchPack(const std::vector<MatchCell>& candidates, std::size_t series, std::size_t parallel,
                                   std::string& error) {
    if (series == 0 || parallel == 0) {
        error = "a pack needs at least one group of at least one cell";
        return std::nullopt;
    }
    const std::size_t needed = series * parallel;
    if (candidates.size() < needed) {
        error = std::to_string(series) + "S" + std::to_string(parallel) + "P needs " + std::to_string(needed) +
                " cells; " + std::to_string(candidates.size()) + " match the filter";
        return std::nullopt;
    }
    // Only indices are sorted. The stable sort lets input order decide which of several equal
    // cells is kept when the cut falls among them.
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].capacityMah > candidates[b].capacityMah;
    });
    PackMatch match;
    // The spares must be copied out before the resize drops them from `order`.
    match.unused.assign(order.begin() + static_cast<std::ptrdiff_t>(needed), order.end());
    order.resize(needed);

    Work best{&candidates, std::vector<std::vector<std::size_t>>(series), {}};
    FillGreedy(best, order, parallel);
    Equalize(best);
    // Other starting points find what one pass of swaps cannot; small packs get many, large ones a few.
    const int restarts = needed <= 16 ? 200 : needed <= 400 ? 8 : 2;
    // A fixed seed makes the same input give the same pack on every run with the same standard
    // library; std::shuffle's exact result may differ between libraries.
    std::mt19937 random(12345);
    for (int r = 0; r < restarts && best.Spread() > kEpsilonMah; ++r) {
        std::vector<std::size_t> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        Work w{&candidates, std::vector<std::vector<std::size_t>>(series), {}};
        // Dealing the cells out in turn gives each group exactly `parallel` of them, since needed
        // is series times parallel.
        for (std::size_t i = 0; i < needed; ++i) {
            w.groups[i % series].push_back(shuffled[i]);
        }
        w.Resum();
        Equalize(w);
        if (w.Spread() < best.Spread() - kEpsilonMah ||
            (w.Spread() <= best.Spread() + kEpsilonMah && w.SquareSum() < best.SquareSum())) {
            best = std::move(w);
        }
    }
    UseSpares(best, match.unused);
    BalanceResistance(best);

    // Sorted cells and groups give an output order that follows the input and not the path of the
    // search. Reordering the groups leaves the sums behind, hence the Resum, which also clears the
    // rounding gathered by the swaps.
    for (auto& cells : best.groups) {
        std::sort(cells.begin(), cells.end());
    }
    std::sort(best.groups.begin(), best.groups.end());
    best.Resum();
    double total = 0.0;
    for (std::size_t g = 0; g < series; ++g) {
        PackGroup group;
        group.cells = best.groups[g];
        group.capacityMah = best.sums[g];
        group.irMohm = GroupIr(candidates, group.cells);
        total += group.capacityMah;
        match.groups.push_back(std::move(group));
    }
    match.meanGroupMah = total / static_cast<double>(series);
    match.spreadMah = best.Spread();
    match.spreadPercent = match.meanGroupMah > 0 ? match.spreadMah / match.meanGroupMah * 100.0 : 0.0;
    if (const auto balance = IrBalance(candidates, best.groups)) {
        match.irSpreadMohm = balance->first;
    }
    return match;
}

} // namespace loadpanel::cells
