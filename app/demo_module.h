#pragma once

#include <QString>

#include <memory>

namespace loadpanel::sim {
class SimServer;
}

namespace loadpanel::app {

// The model clock of the built-in module runs this many times faster than real time: a 2.6 Ah cell at
// 2 A, 78 minutes in real life, runs its course in about four minutes.
constexpr double kDemoSpeed = 20.0;

// Starts the simulated module that --demo talks to, on a pseudo-terminal served by a thread of its own.
// Returns nothing, with the reason in error, when it cannot start.
std::unique_ptr<loadpanel::sim::SimServer> StartDemoModule(QString* error);

// What the window's caption gets appended in demo mode.
QString DemoTitleMark();

} // namespace loadpanel::app
