#pragma once

#include "language.h"
#include "port_names.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace loadpanel::app {

// What the command line asks for. Everything is checked before any window exists, so a bad option never
// shows one.
struct PanelCommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Action::Run;
    bool demo = false;                      // run against the built-in simulated module
    QList<serial::PortMapping> ports;       // --port entries, in the order given
    std::optional<i18n::Language> language; // --lang; otherwise the one chosen on the menu
    QString error;                          // why the line was refused
};

// arguments without the program name.
PanelCommandLine ParsePanelCommandLine(const QStringList& arguments);

QString UsageText();
QString VersionText();

// Exit status for a refused command line.
constexpr int kUsageExitStatus = 2;

} // namespace loadpanel::app
