/*
 * Turns stop rules and a finished summary into the operator's wording. Fixed is the base the rest
 * stands on: it formats one figure with its unit and shows a dash for an empty one. RuleText words
 * a single rule, RuleTexts collects those that are switched on, and SummaryRows joins them into
 * one cell among its captioned rows. Captions and phrases go through i18n::Tr on each call, and no
 * text is stored here.
 */
#include "summary_text.h"

#include "texts.h"
#include "time_text.h"

#include <cstdio>

namespace loadpanel::capacity {

namespace {

constexpr const char* kNoValue = "—";

std::string Tr(const char* source) {
    return i18n::Tr("loadpanel::capacity", source);
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        // Tests the text so far, not the position: an empty first part gets no separator after it,
        // while an empty one later on leaves two in a row.
        if (!text.empty()) {
            text += separator;
        }
        text += part;
    }
    return text;
}

std::string Count(std::size_t n) {
    return std::to_string(n);
}

} // namespace

std::string RuleSeparator() {
    return i18n::Tr("loadpanel::capacity", "；");
}

std::string Fixed(const std::optional<double>& value, int decimals, const char* unit) {
    if (!value) {
        return kNoValue;
    }
    char text[64];
    // Rounds to the decimals asked for and puts a space before the unit, percent included: 92.46
    // with 1 decimal and "%" gives "92.5 %". A longer text than the buffer holds is cut at 63
    // characters, not written past the end.
    std::snprintf(text, sizeof text, "%.*f %s", decimals, *value, unit);
    return text;
}

std::string RuleText(StopReason reason, const StopRules& rules) {
    // Serves the two rules that carry a count of readings. The count must not be negative, as the
    // cast to an unsigned type would turn -1 into a huge number.
    const auto times = [](int n) {
        return i18n::Filled(i18n::Tr("loadpanel::capacity", " 连续 %1 次"), {Count(static_cast<std::size_t>(n))});
    };
    switch (reason) {
    // One switch, protectionTrip, covers the three trips, so they share a text; which of them
    // ended a test is told by StopReasonText.
    case StopReason::kTripUvlo:
    case StopReason::kTripOpp:
    case StopReason::kTripOtp:
        return i18n::Tr("loadpanel::capacity", "模块保护 (UVLO/OPP/OTP)");
    case StopReason::kOutputOff:
        return i18n::Tr("loadpanel::capacity", "输出被关闭");
    case StopReason::kCurrentCollapse:
        return i18n::Tr("loadpanel::capacity", "电流 ≤ ") + Fixed(rules.collapseBelowA, 3, "A") +
               times(rules.collapseReadings);
    case StopReason::kVoltage:
        return i18n::Tr("loadpanel::capacity", "电压 ≤ ") + Fixed(rules.voltageAtOrBelowV, 2, "V") +
               times(rules.voltageReadings);
    case StopReason::kTemperature:
        return i18n::Tr("loadpanel::capacity", "温度 ≥ ") + Fixed(rules.temperatureC, 0, "℃");
    case StopReason::kCapacity:
        return i18n::Tr("loadpanel::capacity", "容量 ≥ ") + Fixed(rules.capacityAh, 3, "Ah");
    case StopReason::kEnergy:
        return i18n::Tr("loadpanel::capacity", "能量 ≥ ") + Fixed(rules.energyWh, 3, "Wh");
    case StopReason::kDuration:
        return i18n::Tr("loadpanel::capacity", "时间 ≥ ") +
               (rules.durationS ? DurationText(*rules.durationS) : std::string(kNoValue));
    // Reasons without a limit to print, such as a manual stop or a lost link, use the stop
    // reason's own text.
    default:
        return Tr(StopReasonText(reason));
    }
}

std::vector<std::string> RuleTexts(const StopRules& rules) {
    // The order here is the order in the joined cell. kTripUvlo stands for all three trips, whose
    // text is the same; a row for each would repeat it.
    const std::pair<bool, StopReason> rows[] = {
        {rules.protectionTrip, StopReason::kTripUvlo},
        {rules.outputFoundOff, StopReason::kOutputOff},
        {rules.currentCollapse, StopReason::kCurrentCollapse},
        {rules.voltageAtOrBelowV.has_value(), StopReason::kVoltage},
        {rules.temperatureC.has_value(), StopReason::kTemperature},
        {rules.capacityAh.has_value(), StopReason::kCapacity},
        {rules.energyWh.has_value(), StopReason::kEnergy},
        {rules.durationS.has_value(), StopReason::kDuration},
    };
    std::vector<std::string> texts;
    for (const auto& [on, reason] : rows) {
        if (on) {
            texts.push_back(RuleText(reason, rules));
        }
    }
    return texts;
}

std::vector<SummaryRow> SummaryRows(const Summary& s) {
    const CapacitySettings& settings = s.settings;
    std::string capacity = Fixed(s.capacityAh, 3, "Ah");
    // The share follows the capacity in brackets: 2 Ah of a rated 2500 mAh reads "2.000 Ah (80.0
    // %)". Without a rated capacity the brackets are left out.
    if (s.ratedPercent) {
        capacity += " (" + Fixed(s.ratedPercent, 1, "%") + ")";
    }
    const auto milliohm = [](const std::optional<double>& value) { return Fixed(value, 0, "mΩ"); };
    // A program has no one current: its name and steps take that row, its safety limits the rules', and its
    // writes come last.
    SummaryRow current{i18n::Tr("loadpanel::capacity", "放电电流"), Fixed(settings.currentA, 3, "A")};
    std::string rulesCaption = i18n::Tr("loadpanel::capacity", "停止条件");
    // ProgramSettings sets the current to 0, so without this swap a program would show a discharge
    // current of 0.000 A.
    if (s.program) {
        current = {i18n::Tr("loadpanel::capacity", "放电程序"),
                   i18n::Filled(i18n::Tr("loadpanel::capacity", "%1（%2 步）"),
                                {s.program->program.name.empty() ? std::string(kNoValue) : s.program->program.name,
                                 Count(s.program->program.steps.size())})};
        rulesCaption = i18n::Tr("loadpanel::capacity", "安全限值");
    }
    // Programs and capacity tests get these rows in the same places; only the two prepared above
    // change their caption. A figure that was not measured keeps its row and shows a dash.
    std::vector<SummaryRow> rows{
        {i18n::Tr("loadpanel::capacity", "电池"), settings.label.empty() ? kNoValue : settings.label},
        {i18n::Tr("loadpanel::capacity", "开始时间"), ReadableLocalTime(s.startMs)},
        {i18n::Tr("loadpanel::capacity", "结束时间"), ReadableLocalTime(s.endMs)},
        {i18n::Tr("loadpanel::capacity", "持续时间"), DurationText(s.durationS)},
        {i18n::Tr("loadpanel::capacity", "停止原因"), Tr(StopReasonText(s.reason))},
        {i18n::Tr("loadpanel::capacity", "额定容量"), Fixed(settings.ratedCapacityMah, 0, "mAh")},
        current,
        {i18n::Tr("loadpanel::capacity", "截止电压"), Fixed(settings.cutoffV, 2, "V")},
        {i18n::Tr("loadpanel::capacity", "功率上限"), Fixed(settings.powerLimitW, 2, "W")},
        {rulesCaption, Joined(RuleTexts(settings.rules), RuleSeparator())},
        {i18n::Tr("loadpanel::capacity", "开路电压"), Fixed(settings.openCircuitV, 2, "V")},
        {i18n::Tr("loadpanel::capacity", "容量"), capacity},
        {i18n::Tr("loadpanel::capacity", "能量"), Fixed(s.energyWh, 3, "Wh")},
        {i18n::Tr("loadpanel::capacity", "平均电压"), Fixed(s.meanVoltageV, 3, "V")},
        {i18n::Tr("loadpanel::capacity", "中点电压"), Fixed(s.midpointVoltageV, 3, "V")},
        {i18n::Tr("loadpanel::capacity", "终止电压"), Fixed(s.endVoltageV, 2, "V")},
        {i18n::Tr("loadpanel::capacity", "内阻（开始 / 结束 / 平均）"), milliohm(s.resistanceStartMohm) + " / " +
                                                                            milliohm(s.resistanceEndMohm) + " / " +
                                                                            Fixed(s.resistanceMeanMohm, 1, "mΩ")},
        {i18n::Tr("loadpanel::capacity", "最高温度"), Fixed(s.maxTemperatureC, 0, "℃")},
        {i18n::Tr("loadpanel::capacity", "读数"), Count(s.readings)},
        {i18n::Tr("loadpanel::capacity", "通讯中断"),
         i18n::Filled(i18n::Tr("loadpanel::capacity", "%1 次，共 %2"), {Count(s.gaps), Fixed(s.gapS, 1, "s")})},
    };
    // Appended after the fixed list because the write counts come from the program results, which
    // a capacity test does not have.
    if (s.program) {
        const ProgramResults& p = *s.program;
        rows.push_back({i18n::Tr("loadpanel::capacity", "设定电流写入"),
                        i18n::Filled(i18n::Tr("loadpanel::capacity", "%1 次（其中调节 %2 次）"),
                                     {Count(static_cast<std::size_t>(p.writes)),
                                      Count(static_cast<std::size_t>(p.regulationWrites))})});
    }
    return rows;
}

} // namespace loadpanel::capacity
