#pragma once

#include "sim_server.h"

#include <string>
#include <vector>

namespace loadpanel::sim {

// What loadsim's command line asks for.
struct SimCommandLine {
    SimOptions options;
    std::string linkPath; // empty: no link
    bool help = false;
    std::string error; // non-empty: the arguments were refused, with this reason
};

// Parses loadsim's arguments (without the program name).
SimCommandLine ParseSimCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

} // namespace loadpanel::sim
