#pragma once
// Matching cells into a pack: S groups of P cells in parallel, the groups as equal in capacity as can be found, and
// their resistance balanced where that costs no capacity.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct MatchCell {
    std::string id;
    double capacityMah = 0.0;
    std::optional<double> irMohm;
};

struct PackGroup {
    std::vector<std::size_t> cells; // indices into the input
    double capacityMah = 0.0;
    std::optional<double> irMohm; // 1/Σ(1/R), when every cell of the group has a resistance
};

struct PackMatch {
    std::vector<PackGroup> groups;
    // Candidates left out. The pack starts from the S·P cells of highest capacity; a spare then takes a cell's place
    // where that narrows the spread without lowering the weakest group (the pack's capacity).
    std::vector<std::size_t> unused;
    double meanGroupMah = 0.0;
    double spreadMah = 0.0;     // max − min group capacity
    double spreadPercent = 0.0; // of the mean group
    std::optional<double> irSpreadMohm;
};

// Two cells this close in capacity (a fraction of it) are the same for the pack; resistance decides between them.
constexpr double kCapacityTie = 0.001;

// Nothing, with the reason in `error`, when there are fewer than S·P candidates or S or P is zero.
std::optional<PackMatch> MatchPack(const std::vector<MatchCell>& candidates, std::size_t series, std::size_t parallel,
                                   std::string& error);

// The capacity spread of groups of the given cells (each group's capacity the sum of its cells').
double CapacitySpread(const std::vector<MatchCell>& cells, const std::vector<std::vector<std::size_t>>& groups);

} // namespace loadpanel::cells
