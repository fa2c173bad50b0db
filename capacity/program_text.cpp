/*
 * Lays a program's results out as table cells and as single lines, with figures already formatted
 * and captions passed through i18n::Tr. Fixed turns an empty optional into a dash, so the builders
 * here pass nullopt for a figure that was not measured and need no special cell.
 * ProgramResultLines walks the steps, then the cycles, then the end cause, and borrows
 * PulseResultText for steps that carry a pulse summary. Nothing is kept between calls.
 */
#include "program_text.h"

#include "program_json.h"
#include "summary_text.h"
#include "texts.h"
#include "time_text.h"

namespace loadpanel::capacity {

namespace {

std::string Tr(const char* source) {
    return i18n::Tr("loadpanel::capacity", source);
}

std::string Number(int n) {
    return std::to_string(n);
}

std::string Mohm(const std::optional<double>& value) {
    return Fixed(value, 1, "mΩ");
}

} // namespace

std::string StepKindText(StepKind kind) {
    switch (kind) {
    case StepKind::kCc:
        return i18n::Tr("loadpanel::capacity", "恒流 CC");
    case StepKind::kCp:
        return i18n::Tr("loadpanel::capacity", "恒功率 CP");
    case StepKind::kCr:
        return i18n::Tr("loadpanel::capacity", "恒阻 CR");
    case StepKind::kRest:
        return i18n::Tr("loadpanel::capacity", "静置");
    case StepKind::kPulse:
        return i18n::Tr("loadpanel::capacity", "脉冲内阻");
    case StepKind::kMonitor:
        return i18n::Tr("loadpanel::capacity", "监测");
    case StepKind::kPrompt:
        return i18n::Tr("loadpanel::capacity", "提示");
    case StepKind::kLoop:
        return i18n::Tr("loadpanel::capacity", "循环");
    }
    // Reached only by a kind without a case above, which then shows its StepKindWord rather than
    // an empty cell.
    return StepKindWord(kind);
}

TextTable StepTable(const ProgramResults& results) {
    TextTable table;
    table.header = {i18n::Tr("loadpanel::capacity", "步骤"),     i18n::Tr("loadpanel::capacity", "类型"),
                    i18n::Tr("loadpanel::capacity", "结束原因"), i18n::Tr("loadpanel::capacity", "持续时间"),
                    i18n::Tr("loadpanel::capacity", "容量"),     i18n::Tr("loadpanel::capacity", "能量"),
                    i18n::Tr("loadpanel::capacity", "平均电压"), i18n::Tr("loadpanel::capacity", "平均功率")};
    for (const StepResult& step : results.steps) {
        // Means over no readings say nothing, so they go in as nullopt and show as a dash.
        // Capacity, energy and duration are shown either way.
        const bool measured = step.readings > 0;
        // Cells must follow the header's order, as only their position ties them to a caption.
        // Indexes count from 0, so index 0 is shown as step 1.
        table.rows.push_back({
            Number(step.index + 1),
            StepKindText(step.kind),
            Tr(EndCauseText(step.cause)),
            DurationText(step.DurationS()),
            Fixed(step.capacityAh, 3, "Ah"),
            Fixed(step.energyWh, 3, "Wh"),
            Fixed(measured ? std::optional(step.meanVoltageV) : std::nullopt, 3, "V"),
            Fixed(measured ? std::optional(step.meanPowerW) : std::nullopt, 3, "W"),
        });
    }
    return table;
}

TextTable PulseTable(const PulseSummary& pulses) {
    TextTable table;
    table.header = {i18n::Tr("loadpanel::capacity", "脉冲"), "V1", "I1", "V2", "I2", "R",
                    i18n::Tr("loadpanel::capacity", "说明")};
    int n = 0;
    for (const PulseResult& r : pulses.pulses) {
        const bool stepped = PulseMeasured(r);
        // V2 and I2 are shown only for a pulse that passes PulseMeasured, V1 and I1 for each
        // pulse. R is handed on as it stands and shows as a dash when empty.
        const auto at = [stepped](double value) { return stepped ? std::optional(value) : std::nullopt; };
        table.rows.push_back({
            Number(++n),
            Fixed(r.v1V, 3, "V"),
            Fixed(r.i1A, 3, "A"),
            Fixed(at(r.v2V), 3, "V"),
            Fixed(at(r.i2A), 3, "A"),
            Mohm(r.resistanceMohm),
            r.rejected.empty()
                ? std::string()
                : i18n::Tr("loadpanel::capacity", "未采用：") + Tr(PulseRejectionText(r.rejected).c_str()),
        });
    }
    return table;
}

TextTable CycleTable(const ProgramResults& results) {
    TextTable table;
    table.header = {i18n::Tr("loadpanel::capacity", "循环"), i18n::Tr("loadpanel::capacity", "容量"),
                    i18n::Tr("loadpanel::capacity", "能量"), i18n::Tr("loadpanel::capacity", "相对首次"),
                    i18n::Tr("loadpanel::capacity", "衰减")};
    for (const CycleResult& c : results.cycles) {
        // Fade is what is missing from the first cycle's share: 92.5 % gives 7.5 %. A cycle that
        // gave more than the first, say 101 %, shows a negative fade of -1.0 %.
        table.rows.push_back({
            Number(c.cycle),
            Fixed(c.capacityAh, 3, "Ah"),
            Fixed(c.energyWh, 3, "Wh"),
            Fixed(c.ofFirstPct, 1, "%"),
            Fixed(100.0 - c.ofFirstPct, 1, "%"),
        });
    }
    return table;
}

std::string PulseResultText(const PulseSummary& pulses, const PulseParameters& parameters) {
    std::string detail = i18n::Filled(i18n::Tr("loadpanel::capacity", "%1/%2 个有效"),
                                      {Number(pulses.accepted), Number(static_cast<int>(pulses.pulses.size()))});
    if (pulses.spreadMohm) {
        // The spread goes in front of the count and the lead note behind it, so the detail reads
        // spread, count, lead whichever of them are present.
        detail = i18n::Filled(i18n::Tr("loadpanel::capacity", "离散 %1，"), {Mohm(pulses.spreadMohm)}) + detail;
    }
    if (parameters.leadMohm != 0.0) {
        detail += i18n::Filled(i18n::Tr("loadpanel::capacity", "，已减引线 %1"), {Mohm(parameters.leadMohm)});
    }
    return i18n::Filled(
        i18n::Tr("loadpanel::capacity", "%1 %2（%3）；模块寄存器 %4"),
        {PulseMethod(parameters), Mohm(pulses.medianMohm), detail, Fixed(pulses.registerMohm, 0, "mΩ")});
}

std::vector<std::string> ProgramResultLines(const ProgramResults& results) {
    std::vector<std::string> lines;
    for (const StepResult& step : results.steps) {
        std::string line = i18n::Filled(i18n::Tr("loadpanel::capacity", "步骤 %1 %2：%3，%4，%5，%6"),
                                        {Number(step.index + 1), StepKindText(step.kind), Tr(EndCauseText(step.cause)),
                                         DurationText(step.DurationS()), Fixed(step.capacityAh, 3, "Ah"),
                                         Fixed(step.energyWh, 3, "Wh")});
        // The pulse text needs the parameters the step was set up with, which are taken from the
        // program's step and not from the result. When StepOf finds no such step, the line ends
        // after the energy.
        const ProgramStep* programStep = StepOf(results, step);
        if (step.pulse && programStep) {
            line += i18n::Tr("loadpanel::capacity", "；") + PulseResultText(*step.pulse, programStep->pulse);
        }
        lines.push_back(line);
    }
    for (const CycleResult& c : results.cycles) {
        lines.push_back(i18n::Filled(i18n::Tr("loadpanel::capacity", "循环 %1：%2，首次的 %3（衰减 %4）"),
                                     {Number(c.cycle), Fixed(c.capacityAh, 3, "Ah"), Fixed(c.ofFirstPct, 1, "%"),
                                      Fixed(100.0 - c.ofFirstPct, 1, "%")}));
    }
    // A completed program needs no closing line, and kNone names no end. Otherwise endStep,
    // counted from 0, is shown from 1: endStep 2 reads as step 3.
    if (results.cause != EndCause::kCompleted && results.cause != EndCause::kNone) {
        lines.push_back(i18n::Filled(i18n::Tr("loadpanel::capacity", "程序在步骤 %1 结束：%2"),
                                     {Number(results.endStep + 1), Tr(EndCauseText(results.cause))}));
    }
    return lines;
}

} // namespace loadpanel::capacity
