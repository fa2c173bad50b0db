#pragma once
// A program's part of its summary: "program" (its name, how and where it ended, its writes), "steps" (each with
// its pulses), "cycles" and "dcir_mohm", beside the figures a capacity test's summary has.

#include "program_results.h"
#include "summary.h"

#include <nlohmann/json.hpp>

namespace loadpanel::capacity {

void AddProgram(nlohmann::json& document, const ProgramResults& results, SummaryTexts texts);

// Reads back what AddProgram wrote, at the figures' resolution; of the program itself only what the results
// name (its name, each step's kind and id, a pulse step's lead offset and V2 time). False, with the field at
// fault in `error`, for anything else.
bool ProgramFromDocument(const nlohmann::json& document, ProgramResults& results, std::string& error);

// Why a pulse was rejected ("delta_v_small", ...) as the operator's text in its Chinese source; the word
// itself for one this table does not know.
std::string PulseRejectionText(const std::string& word);

} // namespace loadpanel::capacity
