#pragma once
// Whether a program can run: every value in range, jumps to steps that exist, C-rates with a rated capacity.
// Problems are named by the file's JSON path (`steps[2].until.voltage_v_below`), so the file reader can give
// their lines.

#include "program.h"

#include <string>
#include <vector>

namespace loadpanel::capacity {

struct ProgramProblem {
    std::string path; // "" for the program as a whole
    std::string message;
    int line = 0; // 0 when not known (a program not read from a file)
};

std::vector<ProgramProblem> CheckProgram(const Program& program);

// A current in amperes; a C-rate needs the rated capacity (0 without one, which the check refuses).
double CurrentA(const Program& program, const Current& current);

} // namespace loadpanel::capacity
