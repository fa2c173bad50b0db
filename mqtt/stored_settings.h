#pragma once
// The window's broker settings, kept between runs in the program's own settings file (i18n::SettingsFilePath,
// INI), group [mqtt]. Only the path of a password file is stored, never a password.

#include "settings.h"

#include <QString>

namespace loadpanel::mqtt {

struct StoredBroker {
    bool enabled = false; // publish while the window runs
    QString url;          // as typed: mqtt://host:port or mqtts://...
    BrokerSettings settings;
};

// What the file holds; defaults for what it lacks. A URL that does not parse leaves the host empty.
StoredBroker LoadStoredBroker();
void SaveStoredBroker(const StoredBroker& stored);

} // namespace loadpanel::mqtt
