// loadctl-cells: loadctl's cells command, a program of its own so that only it loads Qt SQL.
#include "cells_command.h"

#include <QCoreApplication>

#include <csignal>
#include <iostream>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    return loadpanel::cli::RunCells(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
