// loadsim: the simulated load module on a pseudo-terminal, for trying the panel without hardware.
#include "command_line.h"
#include "sim_server.h"

#include <csignal>
#include <iostream>
#include <pthread.h>

int main(int argc, char** argv) {
    using loadpanel::sim::SimCommandLine;
    using loadpanel::sim::SimServer;
    using loadpanel::sim::UsageText;

    const SimCommandLine command = loadpanel::sim::ParseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!command.error.empty()) {
        std::cerr << "loadsim: " << command.error << "\n" << UsageText();
        return 2;
    }
    if (command.help) {
        std::cout << UsageText();
        return 0;
    }

    // Block the stop signals before the server thread exists, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimServer server(command.options);
    std::string error;
    if (!server.Start(&error, command.linkPath)) {
        std::cerr << "loadsim: " << error << "\n";
        return 1;
    }
    std::cout << (command.linkPath.empty() ? server.DevicePath() : command.linkPath) << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    return 0;
}
