#pragma once
// The summary as caption and value texts, in the window's language: one table for the window, the report and
// the command line.

#include "summary.h"

#include <string>
#include <vector>

namespace loadpanel::capacity {

struct SummaryRow {
    std::string caption;
    std::string value;
};

std::vector<SummaryRow> SummaryRows(const Summary& summary);

// Between the rules of the 停止条件 row: "；", or its translation.
std::string RuleSeparator();

// One rule as a short text; a trip reason names the protection rule.
std::string RuleText(StopReason reason, const StopRules& rules);

// Each rule that is on, as one short text ("电压 ≤ 3.00 V 连续 3 次").
std::vector<std::string> RuleTexts(const StopRules& rules);

// A number with a fixed count of decimals, "—" for none.
std::string Fixed(const std::optional<double>& value, int decimals, const char* unit);

} // namespace loadpanel::capacity
