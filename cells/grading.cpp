#include "grading.h"

#include <algorithm>
#include <cmath>

namespace loadpanel::cells {

namespace {

bool Within(double value, double centre, double tolerance) {
    return value >= centre - tolerance && value <= centre + tolerance;
}

} // namespace

double CurrentToleranceA(double currentA) {
    return std::max(std::abs(currentA) * kCurrentTolerance, kCurrentToleranceMinA);
}

bool AtConditions(const ResultConditions& result, const Conditions& stated) {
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
    if (dcirMohm && *dcirMohm > 0) {
        g.irMohm = dcirMohm;
        g.irSource = IrSource::kDcPulse;
    } else if (moduleIrMohm && *moduleIrMohm > 0) {
        g.irMohm = moduleIrMohm;
        g.irSource = IrSource::kModuleRegister;
    }
    g.irOverLimit = bins.irLimitMohm && g.irMohm && *g.irMohm > *bins.irLimitMohm;
    if (!ratedMah || !(*ratedMah > 0)) {
        return g;
    }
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

} // namespace loadpanel::cells
