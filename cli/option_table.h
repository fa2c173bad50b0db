#pragma once
// loadctl's commands and options, declared once on CLI11: the parser and the help both read them.

#include "arguments.h"

#include <CLI/CLI.hpp>

#include <memory>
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

// The command line with every command and option, each option writing into in as it is taken; given gets the name
// of each option taken, in the order taken. The root takes every option too, for those given before the command.
std::unique_ptr<CLI::App> DeclareCommandLine(Invocation& in, std::vector<std::string>& given);

} // namespace loadpanel::cli
