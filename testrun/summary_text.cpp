#include "summary_text.h"

#include "time_text.h"

#include <cstdio>

namespace loadpanel::testrun {

namespace {

constexpr const char* kNoValue = "—";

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

std::string Fixed(const std::optional<double>& value, int decimals, const char* unit) {
    if (!value) {
        return kNoValue;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, *value, unit);
    return text;
}

std::vector<std::string> RuleTexts(const StopRules& rules) {
    std::vector<std::string> texts;
    if (rules.protectionTrip) {
        texts.emplace_back("模块保护 (UVLO/OPP/OTP)");
    }
    if (rules.outputFoundOff) {
        texts.emplace_back("输出被关闭");
    }
    if (rules.currentCollapse) {
        texts.push_back("电流 ≤ " + Fixed(rules.collapseBelowA, 3, "A") + " 连续 " + Count(rules.collapseReadings) +
                        " 次");
    }
    if (rules.voltageAtOrBelowV) {
        texts.push_back("电压 ≤ " + Fixed(rules.voltageAtOrBelowV, 2, "V") + " 连续 " + Count(rules.voltageReadings) +
                        " 次");
    }
    if (rules.temperatureC) {
        texts.push_back("温度 ≥ " + Fixed(rules.temperatureC, 0, "℃"));
    }
    if (rules.capacityAh) {
        texts.push_back("容量 ≥ " + Fixed(rules.capacityAh, 3, "Ah"));
    }
    if (rules.energyWh) {
        texts.push_back("能量 ≥ " + Fixed(rules.energyWh, 3, "Wh"));
    }
    if (rules.durationS) {
        texts.push_back("时间 ≥ " + DurationText(*rules.durationS));
    }
    return texts;
}

std::vector<SummaryRow> SummaryRows(const Summary& s) {
    const TestSettings& settings = s.settings;
    std::string capacity = Fixed(s.capacityAh, 3, "Ah");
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
