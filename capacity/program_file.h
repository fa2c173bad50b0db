#pragma once
// Program files: versioned JSON, steps written as a person reads them
// ({"kind": "cp", "power_w": 5, "until": {"voltage_v_below": 3.0}}). Unknown fields are refused, each problem
// named by its JSON path and line. The schema docs/schema/program.schema.json describes the same format.

#include "program.h"
#include "program_check.h"

#include <optional>
#include <string>
#include <vector>

namespace loadpanel::capacity {

constexpr const char* kProgramFormat = "loadpanel-program";
constexpr int kProgramVersion = 1;

// The program in a file's text, checked; or nothing, with every problem found in `problems`.
std::optional<Program> ReadProgramJson(const std::string& text, std::vector<ProgramProblem>& problems);

// A program's file text, as ReadProgramJson reads it back; only what differs from the defaults is written.
std::string ProgramJson(const Program& program);

// "steps[2].until.voltage_v_below (line 14): unknown field", one problem as the operator reads it.
std::string ProblemText(const ProgramProblem& problem);

} // namespace loadpanel::capacity
