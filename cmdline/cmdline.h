#pragma once
// The programs' command lines on CLI11: options declared with the check that takes their value, and CLI11's own
// refusals (an unknown option, a missing value ...) handed back as what went wrong, for each program to word.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace loadpanel::cmdline {

// Takes an option's value: gives what is wrong with it, naming the bad value, or "".
using Take = std::function<std::string(const std::string& value)>;

// An option with a value, VALUE in the help; every time it is given, take sees its value.
CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      Take take);

// An option without a value: take gets "" each time it is given. Given a value (--flag=x), the line is refused.
CLI::Option* AddFlag(CLI::App& app, const std::string& name, const std::string& help, Take take);

struct Outcome {
    enum class Kind {
        Parsed,
        Help,               // --help or -h
        UnknownOption,      // name: "--frob", without what followed '='
        UnexpectedArgument, // name: the word
        MissingValue,       // name: the option, last on the line
        FlagValue,          // name: the flag, value: what it was given
        BadValue,           // message: what take said
    };
    Kind kind = Kind::Parsed;
    std::string name;
    std::string value;
    std::string message;
    CLI::App* command = nullptr; // the subcommand given, if any
};

// The help's list of the options app declares, group by group, each with its value's name and its help in a
// column nameWidth from the left.
std::string OptionList(const CLI::App& app, std::size_t nameWidth);

// Parses arguments (without the program name). The apps must allow extras: a word or option nothing declared is
// handed back, not thrown.
Outcome Parse(CLI::App& app, const std::vector<std::string>& arguments);

} // namespace loadpanel::cmdline
