#pragma once
// loadctl's start: the command line checked, then the command run from the one event loop.
//
// The program `loadctl` holds every command but those NeedsAllParts names, and links no workbook, capacity-test or
// system-bus library, so that a read loads only what it uses; it hands those commands, with the same arguments, to
// `loadctl-full` beside it, the same start with every part.

#include "commands.h"

namespace loadpanel::cli {

// The name of the program with every part, beside loadctl.
constexpr const char* kFullProgramName = "loadctl-full";

int LoadctlMain(int argc, char** argv, const CommandParts& parts);

} // namespace loadpanel::cli
