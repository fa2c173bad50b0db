#pragma once
// What the library holds: cells, and the results of the tests run on them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct Cell {
    std::string id; // may come from a barcode: outside input, only ever a bound value
    std::string chemistry;
    std::optional<double> ratedMah;
    std::string maker;
    std::string notes;
    std::vector<std::string> tags;
    std::int64_t createdMs = 0;
};

struct Result {
    std::int64_t id = 0; // the library's own number
    std::string cellId;
    std::string key; // what makes a result the same one twice: the data file's SHA-256, else the summary's
    std::int64_t startMs = 0;
    std::int64_t finishedMs = 0;
    std::optional<double> currentA, cutoffV, ambientC;
    double capacityMah = 0.0;
    std::optional<double> energyWh;
    std::optional<double> dcirMohm;     // a DC pulse measurement
    std::optional<double> moduleIrMohm; // the module's own register, the test's mean
    std::optional<double> ratedMah;     // as the test was told it, for a cell that is new
    bool interrupted = false;
    std::string stopReason;
    std::string summaryJson;
    std::string stepsJson; // per-step results, a JSON array, empty when the test had no steps
    std::string dataPath, dataSha256, summaryPath, summarySha256;
    std::string bench;
    std::optional<int> moduleAddress;
};

} // namespace loadpanel::cells
