#pragma once
// A cell's grade: its state of health at stated test conditions, and its internal resistance against a limit.

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

// The conditions a grade is stated at. The ambient temperature is the one the user entered (the module's own
// temperature says nothing about the cell's); without one, a result at any ambient temperature matches.
struct Conditions {
    double currentA = 0.0;
    double cutoffV = 0.0;
    std::optional<double> ambientC;
};

// How far a result's conditions may be from the stated ones and still count as the same.
constexpr double kCurrentTolerance = 0.01;      // 1 % of the stated current ...
constexpr double kCurrentToleranceMinA = 0.005; // ... but never less than the module's setting step
constexpr double kCutoffToleranceV = 0.01;
constexpr double kAmbientToleranceC = 3.0;

double CurrentToleranceA(double currentA);

// The figures of one result that conditions are compared with.
struct ResultConditions {
    std::optional<double> currentA;
    std::optional<double> cutoffV;
    std::optional<double> ambientC;
};
bool AtConditions(const ResultConditions& result, const Conditions& stated);

struct Bins {
    double aMinPercent = 95.0;
    double bMinPercent = 80.0;
    std::optional<double> irLimitMohm; // a cell above it is graded C whatever its capacity
};

enum class IrSource { kNone, kDcPulse, kModuleRegister };
const char* IrSourceWord(IrSource source); // "dcir", "module", ""

struct Grade {
    std::optional<double> sohPercent; // none without a rated capacity
    std::optional<double> irMohm;
    IrSource irSource = IrSource::kNone;
    std::string letter; // "A", "B", "C", or empty without a rated capacity
    bool irOverLimit = false;
};

// The DC pulse result where there is one, else the module's register reading.
Grade GradeOf(double capacityMah, std::optional<double> ratedMah, std::optional<double> dcirMohm,
              std::optional<double> moduleIrMohm, const Bins& bins);

} // namespace loadpanel::cells

namespace loadpanel::cells {

// The same test as AtConditions for the library's query, on a results table named `r`: the fragment, and the
// values to bind to its placeholders in order.
std::string ConditionsSql(const Conditions& stated, std::vector<double>& values);

} // namespace loadpanel::cells

namespace loadpanel::cells {

// GradeOf for the library's query, on a cell `c` joined with its graded result `g` (no grade without one): the
// resistance used, its source's word, the state of health and the letter, computed as GradeOf computes them.
std::string IrSql();
std::string IrSourceSql();
std::string SohSql();
std::string GradeSql(const Bins& bins, std::vector<double>& values);

} // namespace loadpanel::cells
