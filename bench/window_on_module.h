#pragma once

#include "frmmain.h"
#include "port_names.h"
#include "sim_server.h"

#include <cstdio>
#include <memory>
#include <string>

// Starts the simulated module and builds the window with COM1 mapped to its pseudo-terminal, as the tests do.
// Returns nothing, with the reason in `error`, when the module cannot start.
inline std::unique_ptr<loadpanel::console::frmmain> WindowOnModule(loadpanel::sim::SimServer& sim,
                                                                   const QString& appFolder, std::string& error) {
    if (!sim.Start(&error)) {
        return nullptr;
    }
    loadpanel::serial::PortNames names;
    names.Add(loadpanel::serial::ParsePortMapping(QStringLiteral("COM1=") + QString::fromStdString(sim.DevicePath())));
    auto window = std::make_unique<loadpanel::console::frmmain>(names);
    window->StartUp(QStringLiteral("1"), 1, QStringLiteral("9600"), appFolder);
    return window;
}

// The same for a benchmark's main(): why not goes to standard error, and the window is shown unless told not to.
inline std::unique_ptr<loadpanel::console::frmmain> BenchWindowOnModule(loadpanel::sim::SimServer& sim, bool show) {
    std::string error;
    std::unique_ptr<loadpanel::console::frmmain> window = WindowOnModule(sim, QString(), error);
    if (!window) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return nullptr;
    }
    if (show) {
        window->show();
    }
    return window;
}
