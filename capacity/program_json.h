#pragma once
// The "program" object of a program's summary: its steps, their pulses, its cycles and its writes.

#include "program_results.h"
#include "summary.h"

#include <nlohmann/json.hpp>

namespace loadpanel::capacity {

nlohmann::json ProgramObject(const ProgramResults& results, SummaryTexts texts);

// Why a pulse was rejected ("delta_v_small", ...) as the operator's text in its Chinese source; the word
// itself for one this table does not know.
const char* PulseRejectionText(const std::string& word);

} // namespace loadpanel::capacity
