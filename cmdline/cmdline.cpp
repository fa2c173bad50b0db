#include "cmdline.h"

#include <algorithm>

namespace loadpanel::cmdline {

namespace {

// What a take or a flag refused, carried out of CLI11's parse to Parse.
struct Refused {
    Outcome outcome;
};

// Every value reaches take, in the order given: a program that wants an option once says so in its take.
CLI::callback_t EachValue(Take take, std::string flag) {
    return [take = std::move(take), flag = std::move(flag)](const CLI::results_t& values) {
        for (const std::string& value : values) {
            Outcome outcome;
            // CLI11 gives a bare flag the value "true" and --flag=x the value x.
            if (!flag.empty() && value != "true") {
                outcome.kind = Outcome::Kind::FlagValue;
                outcome.name = flag;
                outcome.value = value;
                throw Refused{outcome};
            }
            if (std::string error = take(flag.empty() ? value : std::string()); !error.empty()) {
                outcome.kind = Outcome::Kind::BadValue;
                outcome.message = std::move(error);
                throw Refused{outcome};
            }
        }
        return true;
    };
}

std::string NameOf(const std::string& argument) {
    return argument.substr(0, argument.find('='));
}

// Whether app or one of its commands declares name as an option with a value.
bool TakesValue(CLI::App& app, const std::string& name) {
    if (const CLI::Option* option = app.get_option_no_throw(name); option != nullptr && option->get_type_size() != 0) {
        return true;
    }
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (TakesValue(*command, name)) {
            return true;
        }
    }
    return false;
}

} // namespace

CLI::Option* AddValue(CLI::App& app, const std::string& name, const std::string& valueName, const std::string& help,
                      Take take) {
    return app.add_option(name, EachValue(std::move(take), ""), help)
        ->type_name(valueName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

CLI::Option* AddFlag(CLI::App& app, const std::string& name, const std::string& help, Take take) {
    // An option of no values is a flag to CLI11, as add_flag makes one.
    return app.add_option(name, EachValue(std::move(take), name), help)
        ->type_size(0)
        ->expected(0)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

std::string OptionList(const CLI::App& app, std::size_t nameWidth) {
    CLI::Formatter formatter;
    formatter.column_width(nameWidth);
    std::string groups = formatter.make_groups(&app, CLI::AppFormatMode::Normal);
    // CLI11 opens each group with an empty line, and puts another after each but the last.
    for (std::size_t at = groups.find("\n\n\n"); at != std::string::npos; at = groups.find("\n\n\n", at)) {
        groups.erase(at, 1);
    }
    // and after a group followed only by hidden ones.
    while (groups.size() >= 2 && groups.compare(groups.size() - 2, 2, "\n\n") == 0) {
        groups.pop_back();
    }
    return groups.empty() || groups.front() != '\n' ? groups : groups.substr(1);
}

Outcome Parse(CLI::App& app, const std::vector<std::string>& arguments) {
    Outcome outcome;
    // CLI11 takes the arguments last first. It reads --name= as --name with its value still to come; the value
    // given is an empty one.
    std::vector<std::string> reversed;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) {
        const std::string name = it->substr(0, it->size() - 1);
        if (it->size() > 3 && it->compare(0, 2, "--") == 0 && it->find('=') == name.size() && TakesValue(app, name)) {
            reversed.push_back("");
            reversed.push_back(name);
        } else {
            reversed.push_back(*it);
        }
    }
    try {
        app.parse(reversed);
    } catch (const Refused& refused) {
        outcome = refused.outcome;
    } catch (const CLI::CallForHelp&) {
        outcome.kind = Outcome::Kind::Help;
    } catch (const CLI::ArgumentMismatch&) {
        // An option's value is taken whatever it looks like, so this is an option the line ended on.
        outcome.kind = Outcome::Kind::MissingValue;
        outcome.name = arguments.empty() ? std::string() : NameOf(arguments.back());
    }
    const std::vector<CLI::App*> commands = app.get_subcommands();
    outcome.command = commands.empty() ? nullptr : commands.front();
    if (outcome.kind != Outcome::Kind::Parsed) {
        return outcome;
    }
    const std::vector<std::string> extras = app.remaining(true);
    if (!extras.empty()) {
        const std::string& first = extras.front();
        const bool option = first.size() > 1 && first[0] == '-';
        outcome.kind = option ? Outcome::Kind::UnknownOption : Outcome::Kind::UnexpectedArgument;
        outcome.name = option ? NameOf(first) : first;
    }
    return outcome;
}

} // namespace loadpanel::cmdline
