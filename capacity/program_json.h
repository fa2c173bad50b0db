#pragma once
// The "program" object of a program's summary: its steps, their pulses, its cycles and its writes.

#include "program_results.h"
#include "summary.h"

#include <nlohmann/json.hpp>

namespace loadpanel::capacity {

nlohmann::json ProgramObject(const ProgramResults& results, SummaryTexts texts);

// Reads back what ProgramObject wrote, at the figures' resolution; of the program itself only what the results
// name (its name, each step's kind and id, a pulse step's lead offset and V2 time). False, with the field at
// fault in `error`, for anything else.
bool ProgramFromObject(const nlohmann::json& object, ProgramResults& results, std::string& error);

// Why a pulse was rejected ("delta_v_small", ...) as the operator's text in its Chinese source; the word
// itself for one this table does not know.
std::string PulseRejectionText(const std::string& word);

} // namespace loadpanel::capacity
