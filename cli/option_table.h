#pragma once
// loadctl's commands and options, declared once on CLI11: the parser and the help both read them.

#include "arguments.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace loadpanel::cli {

struct CommandEntry {
    const char* name;
    Command command;
    const char* summary; // its line in loadctl --help, shared with the commands next to it that have the same
};

const std::vector<CommandEntry>& Commands();

// Every option's name, in the order declared.
std::vector<std::string> OptionNames();

// The commands an option goes with, by its name; empty for a name that is no option.
std::set<Command> CommandsOf(const std::string& option);

// The shared options' group in the help.
extern const char* const kSharedGroup;

// Which options a command line declares: declaring them is most of what a parse costs.
enum class Declared {
    CommandFirst, // a line that begins with its command, first: that command alone, with its own options
    OptionsFirst, // any line: every option before the command too
    Everything,   // for the help: every command's at once
};

// The command line with every command and its options, each option writing into in as it is taken; given gets
// the name of each option taken, in the order taken. Before the command every option is taken too.
std::unique_ptr<CLI::App> DeclareCommandLine(Invocation& in, std::vector<std::string>& given, Declared declared,
                                             std::optional<Command> first = std::nullopt);

} // namespace loadpanel::cli
