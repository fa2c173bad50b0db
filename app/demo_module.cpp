/*
 * Starts a simulated module at the demo speed and supplies the translated text that marks the
 * window caption.
 */
#include "demo_module.h"

#include "sim_server.h"

#include <string>

#include <QCoreApplication>

namespace loadpanel::app {

using loadpanel::sim::SimOptions;
using loadpanel::sim::SimServer;

std::unique_ptr<SimServer> StartDemoModule(QString* error) {
    SimOptions options;
    options.speed = kDemoSpeed;
    auto server = std::make_unique<SimServer>(options);
    std::string why;
    if (!server->Start(&why)) {
        if (error != nullptr)
            *error = QString::fromStdString(why);
        // The server that failed to start is destroyed on this return, so the caller never holds
        // one.
        return nullptr;
    }
    return server;
}

QString DemoTitleMark() {
    return QCoreApplication::translate("loadpanel::app", " [模拟 / demo]");
}

} // namespace loadpanel::app
