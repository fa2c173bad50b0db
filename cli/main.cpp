// loadctl: the load modules from the shell, for scripts, CI rigs and several modules on one bus.
#include "arguments.h"
#include "cells_program.h"
#include "commands.h"
#include "exit_status.h"
#include "help.h"
#include "language.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace loadpanel::cli;
    // A command-line tool has no GLib main loop to share, and Qt's own event loop leaves GLib's pages untouched.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    // A closed standard output (`| head -1`) must not kill a test with its output on and its files unwritten:
    // writes to it fail instead, and each command goes on without it (test) or ends cleanly (watch).
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // Its own texts are English; the libraries' texts (a test's messages, the log's) are Chinese at the source.
    loadpanel::i18n::UseLanguage(loadpanel::i18n::Language::English);
    if (argc > 1 && std::string(argv[1]) == "cells") {
        return RunCellsProgram(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
    }
    const ParsedArguments parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.kind) {
    case ParsedArguments::Kind::TopHelp:
        std::cout << TopHelp();
        return kExitOk;
    case ParsedArguments::Kind::Version:
        std::cout << VersionText();
        return kExitOk;
    case ParsedArguments::Kind::Refused:
        std::cerr << "loadctl: " << parsed.error << "\nTry 'loadctl --help'.\n";
        return kExitUsage;
    case ParsedArguments::Kind::Run:
        break;
    }
    if (parsed.invocation.help) {
        std::cout << CommandHelp(parsed.invocation.command);
        return kExitOk;
    }
    return RunCommand(parsed.invocation, std::cout, std::cerr);
}
