/*
 * Turns a Summary into the label and value rows an operator reads, all as Chinese text. Optional
 * numbers pass through Fixed, so an absent value shows as a dash. For the row of stop conditions,
 * RuleTexts picks the rules that are on, RuleText words each one and Joined strings them together.
 * Nothing is kept between calls.
 */
#include "summary_text.h"

#include "time_text.h"

#include <cstdio>

namespace loadpanel::testrun {

namespace {

constexpr const char* kNoValue = "—";

// An empty list gives an empty string, not the dash. The separator goes in once there is text
// before it, so "a" and "b" give "a；b" with none at either end.
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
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

// An absent value gives the dash alone, without its unit; 3.14159 with 2 decimals and "V" gives
// "3.14 V". snprintf cuts off text that would not fit the buffer.
std::string Fixed(const std::optional<double>& value, int decimals, const char* unit) {
    if (!value) {
        return kNoValue;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, *value, unit);
    return text;
}

std::string RuleText(StopReason reason, const StopRules& rules) {
    const auto times = [](int n) { return " 连续 " + Count(static_cast<std::size_t>(n)) + " 次"; };
    switch (reason) {
    // The three trips share one text, which lets RuleTexts name the whole protection rule through
    // kTripUvlo alone.
    case StopReason::kTripUvlo:
    case StopReason::kTripOpp:
    case StopReason::kTripOtp:
        return "模块保护 (UVLO/OPP/OTP)";
    case StopReason::kOutputOff:
        return "输出被关闭";
    case StopReason::kCurrentCollapse:
        return "电流 ≤ " + Fixed(rules.collapseBelowA, 3, "A") + times(rules.collapseReadings);
    case StopReason::kVoltage:
        return "电压 ≤ " + Fixed(rules.voltageAtOrBelowV, 2, "V") + times(rules.voltageReadings);
    case StopReason::kTemperature:
        return "温度 ≥ " + Fixed(rules.temperatureC, 0, "℃");
    case StopReason::kCapacity:
        return "容量 ≥ " + Fixed(rules.capacityAh, 3, "Ah");
    case StopReason::kEnergy:
        return "能量 ≥ " + Fixed(rules.energyWh, 3, "Wh");
    case StopReason::kDuration:
        return "时间 ≥ " + (rules.durationS ? DurationText(*rules.durationS) : std::string(kNoValue));
    // Reasons that have no threshold to quote fall back to their general text.
    default:
        return StopReasonText(reason);
    }
}

std::vector<std::string> RuleTexts(const StopRules& rules) {
    // The order here is the order in the result. The rules from voltage to duration count as on
    // when their optional holds a value, so a text made from this table never shows a dash for
    // those limits.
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
    const TestSettings& settings = s.settings;
    std::string capacity = Fixed(s.capacityAh, 3, "Ah");
    // Without a percentage the bracket is left out, not filled with a dash: 2.5 alone gives "2.500
    // Ah", and with 96.2 it gives "2.500 Ah (96.2 %)".
    if (s.ratedPercent) {
        capacity += " (" + Fixed(s.ratedPercent, 1, "%") + ")";
    }
    const auto milliohm = [](const std::optional<double>& value) { return Fixed(value, 0, "mΩ"); };
    return {
        {"电池", settings.label.empty() ? kNoValue : settings.label},
        {"开始时间", IsoLocalTime(s.startMs)},
        {"结束时间", IsoLocalTime(s.endMs)},
        {"持续时间", DurationText(s.durationS)},
        {"停止原因", StopReasonText(s.reason)},
        {"额定容量", Fixed(settings.ratedCapacityMah, 0, "mAh")},
        {"放电电流", Fixed(settings.currentA, 3, "A")},
        {"截止电压", Fixed(settings.cutoffV, 2, "V")},
        {"功率上限", Fixed(settings.powerLimitW, 2, "W")},
        {"停止条件", Joined(RuleTexts(settings.rules), "；")},
        {"开路电压", Fixed(settings.openCircuitV, 2, "V")},
        {"容量", capacity},
        {"能量", Fixed(s.energyWh, 3, "Wh")},
        {"平均电压", Fixed(s.meanVoltageV, 3, "V")},
        {"中点电压", Fixed(s.midpointVoltageV, 3, "V")},
        {"终止电压", Fixed(s.endVoltageV, 2, "V")},
        {"内阻（开始 / 结束 / 平均）", milliohm(s.resistanceStartMohm) + " / " + milliohm(s.resistanceEndMohm) + " / " +
                                           Fixed(s.resistanceMeanMohm, 1, "mΩ")},
        {"最高温度", Fixed(s.maxTemperatureC, 0, "℃")},
        {"读数", Count(s.readings)},
        {"通讯中断", Count(s.gaps) + " 次，共 " + Fixed(s.gapS, 1, "s")},
    };
}

} // namespace loadpanel::testrun
