#pragma once
// The --mqtt options of the programs that publish a bench (loadctl's watch, the tests' bench), in plain C++
// so each program's own parser takes them.

#include "settings.h"

#include <string>
#include <vector>

namespace loadpanel::mqtt {

struct BrokerOption {
    const char* name;  // "--mqtt-bench"
    const char* value; // "NAME"; nullptr for a flag
    const char* help;
};

const std::vector<BrokerOption>& BrokerOptions();

// Takes one of them into settings; gives what is wrong, naming the bad value, or "". requested becomes true
// with --mqtt itself.
std::string TakeBrokerOption(const std::string& name, const std::string& value, BrokerSettings& settings,
                             bool& requested);

// Once all are taken: what is wrong with them together, or "".
std::string CheckBrokerOptions(const BrokerSettings& settings, bool requested, bool anyGiven);

// The help lines, indented as loadctl's help is.
std::string BrokerOptionsHelp();

} // namespace loadpanel::mqtt
