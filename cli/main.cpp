// loadctl: the load modules from the shell, for scripts, CI rigs and several modules on one bus.
#include "arguments.h"
#include "commands.h"
#include "exit_status.h"
#include "help.h"
#include "language.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>
#include <memory>

int main(int argc, char** argv) {
    using namespace loadpanel::cli;
    // A command-line tool has no GLib main loop to share, and Qt's own event loop leaves GLib's pages untouched.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    // Its own texts are English; the libraries' texts (a test's messages, the log's) are Chinese at the source.
    loadpanel::i18n::UseLanguage(loadpanel::i18n::Language::English);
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
    // The command runs from this one event loop, step by step as its replies come, and ends it with its status.
    std::unique_ptr<CommandRun> run;
    QTimer::singleShot(0, &app, [&run, &parsed] {
        run = StartCommand(parsed.invocation, std::cout, std::cerr, [](int status) { QCoreApplication::exit(status); });
    });
    return QCoreApplication::exec();
}
