#pragma once
// loadctl cells: the cell library from the shell. Its own program (loadctl-cells), so that no other loadctl command
// loads Qt SQL; loadctl hands it the arguments after "cells".

#include <ostream>
#include <string>
#include <vector>

namespace loadpanel::cli {

int RunCells(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

std::string CellsHelp();

} // namespace loadpanel::cli
