#pragma once
// A program's results as texts in the operator's language: the tables the report and the summary dialog show,
// and the short lines that end a run (the window's summary, `loadctl run`).

#include "program_results.h"

#include <string>
#include <vector>

namespace loadpanel::capacity {

struct TextTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};

// "恒流 CC", "脉冲内阻", ...
std::string StepKindText(StepKind kind);

// One row per step as it ran: number (from 1), kind, what ended it, duration, capacity, energy, mean V and P.
TextTable StepTable(const ProgramResults& results);
// One row per pulse: V1, I1, V2, I2, R, and why it was rejected.
TextTable PulseTable(const PulseSummary& pulses);
// One row per cycle: its capacity and energy, its share of the first cycle's and its fade.
TextTable CycleTable(const ProgramResults& results);

// A pulse step's result in one line: "DCIR (1 s, ΔI) 85.2 mΩ（离散 1.3 mΩ，3/3 个有效，已减引线 5.0 mΩ）；模块寄存器
// 150 mΩ".
std::string PulseResultText(const PulseSummary& pulses, const PulseParameters& parameters);

// The short summary: a line per step ("步骤 2 恒功率 CP：时间到达设定值，0:10:00，0.512 Ah，1.987 Wh"), a pulse
// step's result, a line per cycle, and where the program ended when something other than its last step ended it.
std::vector<std::string> ProgramResultLines(const ProgramResults& results);

} // namespace loadpanel::capacity
