/*
 * Hands back the help and version texts as strings, printing nothing.
 */
#pragma once

#include "arguments.h"

#include <string>

namespace loadpanel::cli {

std::string TopHelp();
std::string CommandHelp(Command command);
std::string VersionText();

} // namespace loadpanel::cli
