#pragma once
// The --mqtt options, shared by the programs that publish a bench: loadctl's watch and test, and the tests.

#include "settings.h"

#include <QCommandLineParser>
#include <QString>

namespace loadpanel::mqtt {

void AddBrokerOptions(QCommandLineParser& parser);

// Whether --mqtt was given at all.
bool BrokerRequested(const QCommandLineParser& parser);

// The settings the options give; what is wrong (naming the bad value), or "" when they are fine.
QString BrokerSettingsFrom(const QCommandLineParser& parser, BrokerSettings& settings);

} // namespace loadpanel::mqtt
