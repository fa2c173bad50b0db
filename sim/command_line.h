#pragma once

#include "sim_server.h"

#include <string>
#include <vector>

namespace loadpanel::sim {

struct CommandLine {
    SimOptions options;
    std::string linkPath; // empty: no link
    bool help = false;
    std::string error; // non-empty: the arguments were refused, with this reason
};

// Parses loadsim's arguments (without the program name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

const char* UsageText();

} // namespace loadpanel::sim
