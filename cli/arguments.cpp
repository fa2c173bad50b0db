/*
 * Turns the words of one loadctl command line into a checked Invocation, or into a refusal with
 * its message. ParseArguments looks at the first word to choose how options are declared, lets the
 * parser fill the invocation and the list of names given, and maps the parser's outcome to help,
 * an error or further checks. Those run in a fixed order: help, version, a command present,
 * options that belong to it, required words, the scan default, and last CheckCombination over the
 * values together. The first complaint found is the one reported.
 */
#include "arguments.h"

#include "broker_options.h"
#include "cmdline.h"
#include "option_table.h"

#include <algorithm>
#include <set>

namespace loadpanel::cli {

namespace {

using cmdline::Outcome;

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

ParsedArguments Refused(std::string error) {
    ParsedArguments result;
    result.kind = ParsedArguments::Kind::Refused;
    result.error = std::move(error);
    return result;
}

std::optional<Command> CommandNamed(const std::string& name) {
    for (const CommandEntry& entry : Commands()) {
        if (name == entry.name) {
            return entry.command;
        }
    }
    return std::nullopt;
}

// What the options together must make sense as, once each has been read.
std::string CheckCombination(const Invocation& in, const std::set<std::string>& given) {
    // Asked of the names given, not of in.format: the format holds one value, so it cannot show
    // that both were typed.
    if (given.count("--json") != 0 && given.count("--csv") != 0) {
        return "--json and --csv exclude each other";
    }
    // The commands that work on files, not on the line.
    const bool offTheLine = in.command == Command::Ports || in.command == Command::Recover ||
                            in.command == Command::Report || (in.command == Command::Run && in.check);
    if (!offTheLine && in.port.empty()) {
        return std::string(CommandName(in.command)) + " needs --port DEVICE (a path such as /dev/ttyUSB0, or COMn)";
    }
    if (in.command != Command::Scan && in.bauds.size() != 1) {
        return "several rates for --baud are for scan only";
    }
    if (in.command == Command::Set && !in.current && !in.cutoff && !in.power && !in.moduleBaudCode) {
        return "set needs at least one of --current, --cutoff, --power, --module-baud";
    }
    if (in.command == Command::SetAddress && !in.yes) {
        return "set-address readdresses every module on the line: give --yes to go ahead";
    }
    if (in.command == Command::Watch && !in.output.empty() && in.format != Format::Table) {
        return "--output writes the file; leave out --json and --csv";
    }
    // The names given matter here too: a reading count left at its default must not be refused
    // just because no stop voltage is set.
    if (given.count("--stop-readings") != 0 && !in.rules.voltageAtOrBelowV) {
        return "--stop-readings counts the readings of --stop-voltage: give that too";
    }
    if (given.count("--collapse-readings") != 0 && !in.rules.currentCollapse) {
        return "--collapse-readings goes with the current-collapse rule, which --stop-collapse off turns off";
    }
    bool anyBroker = false;
    for (const std::string& name : given) {
        anyBroker = anyBroker || name.rfind("--mqtt", 0) == 0;
    }
    return mqtt::CheckBrokerOptions(in.broker, in.publish, anyBroker);
}

// An option nothing declared where it stands: one of another command's, or none at all.
std::string UnknownOption(const std::string& name, const std::optional<Command>& command) {
    const std::set<Command> commands = CommandsOf(name);
    // Has to come before the next test, which would otherwise say that an option does not go with
    // a command that does have it.
    if (command && commands.count(*command) != 0) {
        // One of its own, after --: a word like any other there.
        return "unexpected argument " + Quoted(name);
    }
    if (command && !commands.empty()) {
        return "option " + name + " does not go with " + CommandName(*command);
    }
    return "unknown option " + Quoted(name);
}

} // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Refused("no command given; loadctl --help lists them");
    }
    ParsedArguments result;
    Invocation& in = result.invocation;
    std::vector<std::string> given;
    // In "watch --port X" the first word settles the command, so the line is declared for it. In
    // "--port X watch" the first word names no command: OptionsFirst is used, and whether the
    // options fit the command is checked after the parse.
    const std::optional<Command> first = CommandNamed(arguments.front());
    const std::unique_ptr<CLI::App> line =
        DeclareCommandLine(in, given, first ? Declared::CommandFirst : Declared::OptionsFirst, first);
    const Outcome outcome = cmdline::Parse(*line, arguments);
    const std::optional<Command> command =
        outcome.command == nullptr ? std::nullopt : CommandNamed(outcome.command->get_name());
    // With no command named, in.command keeps its default, Read, so the code below has to ask the
    // optional whether there was one.
    if (command) {
        in.command = *command;
    }
    const bool helpCommand = outcome.command != nullptr && outcome.command->get_name() == "help";
    // Only Parsed goes on past the switch; the other outcomes return from it, so the checks below
    // work on values that were read.
    switch (outcome.kind) {
    case Outcome::Kind::Parsed:
        break;
    case Outcome::Kind::Help:
        // With a command, kind stays Run and in.help alone asks for its help, so a caller has to
        // look at help before running anything.
        if (!command) {
            result.kind = ParsedArguments::Kind::TopHelp;
        }
        in.help = true;
        return result;
    case Outcome::Kind::UnknownOption:
        return Refused(UnknownOption(outcome.name, command));
    case Outcome::Kind::UnexpectedArgument:
        if (helpCommand) {
            // loadctl help COMMAND: that command's help.
            if (const std::optional<Command> asked = CommandNamed(outcome.name)) {
                in.command = *asked;
                in.help = true;
                return result;
            }
            return Refused("unknown command " + Quoted(outcome.name) + "; loadctl --help lists them");
        }
        if (!command) {
            return Refused("unknown command " + Quoted(outcome.name) + "; loadctl --help lists them");
        }
        return Refused("unexpected argument " + Quoted(outcome.name));
    case Outcome::Kind::MissingValue:
        return Refused("option " + outcome.name + " needs a value");
    case Outcome::Kind::FlagValue:
        return Refused("option " + outcome.name + " takes no value, got " + Quoted(outcome.value));
    case Outcome::Kind::BadValue:
        return Refused(outcome.message);
    }
    if (helpCommand) {
        result.kind = ParsedArguments::Kind::TopHelp;
        return result;
    }
    // Comes before the check for a missing command, so --version is enough on its own.
    if (std::find(given.begin(), given.end(), "--version") != given.end()) {
        result.kind = ParsedArguments::Kind::Version;
        return result;
    }
    if (!command) {
        return Refused("no command given; loadctl --help lists them");
    }
    // Options given before the command were taken whatever the command; now it is known.
    for (const std::string& name : given) {
        // NEW, SUMMARY and PROGRAM are plain words recorded in the same list as the options, so
        // they are not looked up as options; their own checks follow below.
        if (name != "NEW" && name != "SUMMARY" && name != "PROGRAM" && CommandsOf(name).count(in.command) == 0) {
            return Refused("option " + name + " does not go with " + CommandName(in.command));
        }
    }
    if (in.command == Command::SetAddress && std::find(given.begin(), given.end(), "NEW") == given.end()) {
        return Refused("set-address needs the NEW address, 1 .. 255");
    }
    if (in.command == Command::Report && std::find(given.begin(), given.end(), "SUMMARY") == given.end()) {
        return Refused("report needs the test's summary file, NAME.summary.json");
    }
    if (in.command == Command::Run && std::find(given.begin(), given.end(), "PROGRAM") == given.end()) {
        return Refused("run needs the program file, PROGRAM.json");
    }
    // Decided by what was typed, not by in.addresses, whose default {1} looks the same as
    // --address 1. Without the option scan gets 1 to 32; with it, the addresses given stay.
    if (in.command == Command::Scan && std::find(given.begin(), given.end(), "--address") == given.end()) {
        in.addresses.clear();
        for (int address = 1; address <= 32; ++address) {
            in.addresses.push_back(static_cast<std::uint8_t>(address));
        }
    }
    // Comes last because it judges the values together and needs in.command settled. The set drops
    // repeats, as only the presence of a name counts.
    if (std::string error = CheckCombination(in, std::set<std::string>(given.begin(), given.end())); !error.empty()) {
        return Refused(error);
    }
    return result;
}

} // namespace loadpanel::cli
