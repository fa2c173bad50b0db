#pragma once
// Hands `loadctl cells ...` to loadctl-cells beside loadctl, the one part of it that loads Qt SQL, and
// `loadctl serve ...` to loadctl-serve, the one that loads Qt Network and Qt WebSockets.

#include <ostream>
#include <string>
#include <vector>

namespace loadpanel::cli {

// Returns only when the program could not be started.
int RunCellsProgram(const std::vector<std::string>& arguments, std::ostream& err);
int RunServeProgram(const std::vector<std::string>& arguments, std::ostream& err);

} // namespace loadpanel::cli
