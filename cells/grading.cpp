/*
 * Decides whether a result was measured at the stated conditions and which grade follows, once in
 * C++ and once as SQL. Both forms must agree on the same figures, so the bounds, the order of the
 * tests and the arithmetic are mirrored and have to be changed together. The SQL builders append
 * their values in placeholder order, and the caller binds them in that order.
 */
#include "grading.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::cells {

namespace {

bool Within(double value, double centre, double tolerance) {
    return value >= centre - tolerance && value <= centre + tolerance;
}

} // namespace

// At 2 A the tolerance is 0.02 A; at 0.3 A one percent would be 0.003 A, so the minimum of 0.005 A
// applies.
double CurrentToleranceA(double currentA) {
    return std::max(std::abs(currentA) * kCurrentTolerance, kCurrentToleranceMinA);
}

bool AtConditions(const ResultConditions& result, const Conditions& stated) {
    // A missing figure never matches, just as NULL BETWEEN is not true in the SQL form.
    if (!result.currentA || !result.cutoffV) {
        return false;
    }
    if (!Within(*result.currentA, stated.currentA, CurrentToleranceA(stated.currentA)) ||
        !Within(*result.cutoffV, stated.cutoffV, kCutoffToleranceV)) {
        return false;
    }
    if (stated.ambientC) {
        return result.ambientC && Within(*result.ambientC, *stated.ambientC, kAmbientToleranceC);
    }
    return true;
}

std::string ConditionsSql(const Conditions& stated, std::vector<double>& values) {
    // BETWEEN compares with the same bounds Within computes.
    const auto between = [&values](double centre, double tolerance) {
        values.push_back(centre - tolerance);
        values.push_back(centre + tolerance);
    };
    std::string sql = "r.current_a BETWEEN ? AND ? AND r.cutoff_v BETWEEN ? AND ?";
    between(stated.currentA, CurrentToleranceA(stated.currentA));
    between(stated.cutoffV, kCutoffToleranceV);
    if (stated.ambientC) {
        sql += " AND r.ambient_c BETWEEN ? AND ?";
        between(*stated.ambientC, kAmbientToleranceC);
    }
    return sql;
}

const char* IrSourceWord(IrSource source) {
    switch (source) {
    case IrSource::kDcPulse:
        return "dcir";
    case IrSource::kModuleRegister:
        return "module";
    case IrSource::kNone:
        break;
    }
    return "";
}

Grade GradeOf(double capacityMah, std::optional<double> ratedMah, std::optional<double> dcirMohm,
              std::optional<double> moduleIrMohm, const Bins& bins) {
    Grade g;
    // A reading of zero or less counts as no reading and lets the next source have its turn.
    if (dcirMohm && *dcirMohm > 0) {
        g.irMohm = dcirMohm;
        g.irSource = IrSource::kDcPulse;
    } else if (moduleIrMohm && *moduleIrMohm > 0) {
        g.irMohm = moduleIrMohm;
        g.irSource = IrSource::kModuleRegister;
    }
    // Set before the early return, so a cell without a rated capacity still reports it. A
    // resistance equal to the limit is not over it.
    g.irOverLimit = bins.irLimitMohm && g.irMohm && *g.irMohm > *bins.irLimitMohm;
    if (!ratedMah || !(*ratedMah > 0)) {
        return g;
    }
    // 2700 mAh of a rated 3000 mAh is 90 %, a B with the default bins, or a C if the resistance is
    // over its limit.
    g.sohPercent = capacityMah / *ratedMah * 100.0;
    if (g.irOverLimit) {
        g.letter = "C";
    } else if (*g.sohPercent >= bins.aMinPercent) {
        g.letter = "A";
    } else if (*g.sohPercent >= bins.bMinPercent) {
        g.letter = "B";
    } else {
        g.letter = "C";
    }
    return g;
}

std::string IrSql() {
    return "(CASE WHEN g.dcir_mohm > 0 THEN g.dcir_mohm WHEN g.module_ir_mohm > 0 THEN g.module_ir_mohm END)";
}

std::string IrSourceSql() {
    return "(CASE WHEN g.dcir_mohm > 0 THEN 'dcir' WHEN g.module_ir_mohm > 0 THEN 'module' ELSE '' END)";
}

std::string SohSql() {
    // In GradeOf's order of operations, so a cell on a bin's edge falls the same side of it.
    return "(CASE WHEN g.id IS NOT NULL AND c.rated_mah > 0 THEN g.capacity_mah / c.rated_mah * 100.0 END)";
}

std::string GradeSql(const Bins& bins, std::vector<double>& values) {
    std::string sql = "(CASE WHEN " + SohSql() + " IS NULL THEN ''";
    // Stands ahead of the bins so that it overrides them. Clause and value are added together,
    // which keeps placeholders and values in step; a NULL resistance fails the test and goes on to
    // the bins.
    if (bins.irLimitMohm) {
        sql += " WHEN " + IrSql() + " > ? THEN 'C'";
        values.push_back(*bins.irLimitMohm);
    }
    sql += " WHEN " + SohSql() + " >= ? THEN 'A' WHEN " + SohSql() + " >= ? THEN 'B' ELSE 'C' END)";
    values.push_back(bins.aMinPercent);
    values.push_back(bins.bMinPercent);
    return sql;
}

} // namespace loadpanel::cells
