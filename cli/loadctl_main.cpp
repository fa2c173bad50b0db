#include "loadctl_main.h"

#include "arguments.h"
#include "cells_program.h"
#include "exit_status.h"
#include "help.h"
#include "language.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace loadpanel::cli {

namespace {

// Runs the program with every part in this process's place; returns only when it could not.
int HandOver(char** argv) {
    const QByteArray program =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kFullProgramName));
#ifdef Q_OS_UNIX
    ::execv(program.constData(), argv);
    std::cerr << "loadctl: cannot run " << program.constData() << ": " << std::strerror(errno) << "\n";
#else
    (void)argv;
    std::cerr << "loadctl: cannot run " << program.constData() << "\n";
#endif
    return kExitModule;
}

} // namespace

int LoadctlMain(int argc, char** argv, const CommandParts& parts) {
    // A command-line tool has no GLib main loop to share, and Qt's own event loop leaves GLib's pages untouched.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    // A closed standard output (`| head -1`) must not kill a test with its output on and its files unwritten:
    // writes to it fail instead, and each command goes on without it (test) or ends cleanly (watch).
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // Its own texts are English; the libraries' texts (a test's messages, the log's) are Chinese at the source.
    i18n::UseLanguage(i18n::Language::English);
    if (argc > 1 && std::string(argv[1]) == "cells") {
        return RunCellsProgram(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
    }
    if (argc > 1 && std::string(argv[1]) == "serve") {
        return RunServeProgram(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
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
    if (NeedsAllParts(parsed.invocation) && !parts.Complete()) {
        return HandOver(argv);
    }
    // The command runs from this one event loop, step by step as its replies come, and ends it with its status.
    std::unique_ptr<CommandRun> run;
    QTimer::singleShot(0, &app, [&run, &parsed, &parts] {
        run = StartCommand(parsed.invocation, parts, std::cout, std::cerr,
                           [](int status) { QCoreApplication::exit(status); });
    });
    return QCoreApplication::exec();
}

} // namespace loadpanel::cli
