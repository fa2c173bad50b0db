#include "program_json.h"

#include "resolution.h"
#include "texts.h"

namespace loadpanel::capacity {

namespace {

using nlohmann::json;
using protocol::kDerivedDecimals;
using protocol::Rounded;

// Means of several readings and interpolated values: one decimal more than the module gives.
constexpr int kMeanVoltageDecimals = protocol::kVoltageDecimals + kDerivedDecimals;
constexpr int kMeanCurrentDecimals = protocol::kCurrentDecimals + kDerivedDecimals;
constexpr int kMeanPowerDecimals = protocol::kPowerDecimals + kDerivedDecimals;
constexpr int kPulseMohmDecimals = 1;
constexpr int kPercentDecimals = 1 + kDerivedDecimals;

std::string Shown(const char* source, SummaryTexts texts) {
    return texts == SummaryTexts::kChinese ? std::string(source) : i18n::Tr("loadpanel::capacity", source);
}

json At(const std::optional<double>& value, int decimals) {
    return value ? json(Rounded(*value, decimals)) : json(nullptr);
}

json PulseObject(const PulseSummary& s, const PulseParameters& parameters, SummaryTexts texts) {
    json pulses = json::array();
    for (const PulseResult& r : s.pulses) {
        // These two leave V2 and I2 unmeasured.
        const bool measured = r.rejected != "write_unacknowledged" && r.rejected != "no_reading_around_v2";
        pulses.push_back({
            {"start_ms", r.startMs},
            {"v1_v", Rounded(r.v1V, kMeanVoltageDecimals)},
            {"i1_a", Rounded(r.i1A, kMeanCurrentDecimals)},
            {"v2_v", measured ? json(Rounded(r.v2V, kMeanVoltageDecimals)) : json(nullptr)},
            {"i2_a", measured ? json(Rounded(r.i2A, kMeanCurrentDecimals)) : json(nullptr)},
            {"resistance_mohm", At(r.resistanceMohm, kPulseMohmDecimals)},
            {"rejected", r.rejected.empty() ? json(nullptr) : json(r.rejected)},
            {"rejected_text", r.rejected.empty() ? json(nullptr) : json(Shown(PulseRejectionText(r.rejected), texts))},
        });
    }
    return {
        {"method", PulseMethod(parameters)},
        {"median_mohm", At(s.medianMohm, kPulseMohmDecimals)},
        {"spread_mohm", At(s.spreadMohm, kPulseMohmDecimals)},
        {"accepted", s.accepted},
        {"count", s.pulses.size()},
        {"lead_offset_mohm", parameters.leadMohm},
        {"register_mohm", Rounded(s.registerMohm, protocol::kResistanceDecimals)},
        {"pulses", pulses},
    };
}

json StepObject(const ProgramResults& results, const StepResult& step, SummaryTexts texts) {
    const ProgramStep* programStep = StepOf(results, step);
    const bool measured = step.readings > 0;
    json object{
        {"index", step.index},
        {"id", programStep && !programStep->id.empty() ? json(programStep->id) : json(nullptr)},
        {"kind", StepKindWord(step.kind)},
        {"end_cause", EndCauseWord(step.cause)},
        {"end_cause_text", Shown(EndCauseText(step.cause), texts)},
        {"start_ms", step.startMs},
        {"end_ms", step.endMs},
        {"duration_s", Rounded(step.DurationS(), protocol::kSecondsDecimals)},
        {"capacity_ah", Rounded(step.capacityAh, protocol::kCapacityDecimals)},
        {"energy_wh", Rounded(step.energyWh, protocol::kEnergyDecimals)},
        {"mean_voltage_v", measured ? json(Rounded(step.meanVoltageV, kMeanVoltageDecimals)) : json(nullptr)},
        {"mean_power_w", measured ? json(Rounded(step.meanPowerW, kMeanPowerDecimals)) : json(nullptr)},
        {"readings", step.readings},
        {"pulse", nullptr},
    };
    if (step.pulse && programStep) {
        object["pulse"] = PulseObject(*step.pulse, programStep->pulse, texts);
    }
    return object;
}

} // namespace

const char* PulseRejectionText(const std::string& word) {
    struct Row {
        const char* word;
        const char* text;
    };
    static constexpr Row kRows[] = {
        {"delta_v_small", LOADPANEL_TEXT("loadpanel::capacity", "电压变化不足 5 个分辨率")},
        {"protection", LOADPANEL_TEXT("loadpanel::capacity", "模块保护标志")},
        {"below_cutoff", LOADPANEL_TEXT("loadpanel::capacity", "V2 低于截止电压")},
        {"no_current_step", LOADPANEL_TEXT("loadpanel::capacity", "电流未跃变")},
        {"no_reading_around_v2", LOADPANEL_TEXT("loadpanel::capacity", "V2 时刻前后缺少读数")},
        {"write_unacknowledged", LOADPANEL_TEXT("loadpanel::capacity", "电流写入未被确认")},
    };
    for (const Row& row : kRows) {
        if (word == row.word) {
            return row.text;
        }
    }
    return word.c_str();
}

json ProgramObject(const ProgramResults& results, SummaryTexts texts) {
    json steps = json::array();
    for (const StepResult& step : results.steps) {
        steps.push_back(StepObject(results, step, texts));
    }
    json cycles = json::array();
    for (const CycleResult& c : results.cycles) {
        cycles.push_back({
            {"loop_step", c.loopStep},
            {"cycle", c.cycle},
            {"capacity_ah", Rounded(c.capacityAh, protocol::kCapacityDecimals)},
            {"energy_wh", Rounded(c.energyWh, protocol::kEnergyDecimals)},
            {"of_first_pct", Rounded(c.ofFirstPct, kPercentDecimals)},
            {"fade_pct", Rounded(100.0 - c.ofFirstPct, kPercentDecimals)},
        });
    }
    return {
        {"name", results.program.name},
        {"end_cause", EndCauseWord(results.cause)},
        {"end_cause_text", Shown(EndCauseText(results.cause), texts)},
        {"end_step", results.endStep >= 0 ? json(results.endStep) : json(nullptr)},
        {"writes", results.writes},
        {"regulation_writes", results.regulationWrites},
        {"steps", steps},
        {"cycles", cycles},
    };
}

} // namespace loadpanel::capacity
