/*
 * Replaces the running process with another program from the folder this one was started from,
 * passing the arguments on; the two entry points differ only in the file name they give RunBeside.
 */
#include "cells_program.h"

#include "exit_status.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace loadpanel::cli {

namespace {

int RunBeside(const char* name, const std::vector<std::string>& arguments, std::ostream& err) {
    const std::string program =
        (QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name)).toStdString();
    std::vector<std::string> owned{program};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of `owned`, so `owned` is filled completely first: a
    // later insert could move the strings and leave argv dangling.
    std::vector<char*> argv;
    for (std::string& a : owned) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The same process: its PID, signals, standard streams and exit status are loadctl's.
    ::execv(program.c_str(), argv.data());
    err << "loadctl: cannot run " << program << ": " << std::strerror(errno) << "\n";
    return kExitLibrary;
}

} // namespace

int RunCellsProgram(const std::vector<std::string>& arguments, std::ostream& err) {
    return RunBeside("loadctl-cells", arguments, err);
}

int RunServeProgram(const std::vector<std::string>& arguments, std::ostream& err) {
    return RunBeside("loadctl-serve", arguments, err);
}

} // namespace loadpanel::cli
