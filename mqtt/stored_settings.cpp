/*
 * Keeps the broker settings in the "mqtt" group of the program's INI file, between runs. Loading
 * starts from the defaults of BrokerSettings, lays the parsed URL over them and then the single
 * keys, so a key that is missing or unusable leaves a working value. Host, port and TLS have no
 * keys of their own and come back only through the URL.
 */
#include "stored_settings.h"

#include "language.h"

#include <QSettings>

namespace loadpanel::mqtt {

namespace {

// INI on every platform (not the Windows registry), in the file that also keeps the language.
QSettings ProgramSettings() {
    // QSettings can be neither copied nor moved; returning it works because the object is built
    // directly in the caller's variable.
    return QSettings(i18n::SettingsFilePath(), QSettings::IniFormat);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

StoredBroker LoadStoredBroker() {
    QSettings file = ProgramSettings();
    file.beginGroup("mqtt");
    StoredBroker stored;
    BrokerSettings& s = stored.settings;
    stored.enabled = file.value("enabled", false).toBool();
    stored.url = file.value("url").toString();
    if (!stored.url.isEmpty()) {
        BrokerSettings parsed = s;
        // A URL that does not parse is still handed back in stored.url, while the settings keep
        // their defaults.
        if (ParseBrokerUrl(stored.url.toStdString(), parsed).empty()) {
            s = parsed;
        }
    }
    // The field's present value serves as the default. As this runs after the URL, a stored "user"
    // replaces the name given there.
    auto text = [&](const char* key, std::string& field) {
        field = file.value(key, Text(field)).toString().toStdString();
    };
    text("bench", s.bench);
    text("prefix", s.prefix);
    text("user", s.username);
    text("password_file", s.passwordFile);
    text("ca_file", s.caFile);
    text("cert_file", s.certFile);
    text("key_file", s.keyFile);
    text("discovery_prefix", s.discoveryPrefix);
    s.discovery = file.value("discovery", s.discovery).toBool();
    s.control = file.value("control", s.control).toBool();
    s.insecureControl = file.value("insecure_control", s.insecureControl).toBool();
    bool ok = false;
    const qulonglong limit = file.value("queue_limit").toULongLong(&ok);
    // A missing or non-numeric entry clears ok, and 0 is passed over because CheckSettings would
    // refuse it.
    if (ok && limit > 0) {
        s.queueLimit = static_cast<std::size_t>(limit);
    }
    const int maxAge = file.value("command_max_age_s").toInt(&ok);
    if (ok && maxAge >= 1 && maxAge <= kMaxCommandAgeSeconds) {
        s.commandMaxAgeSeconds = maxAge;
    }
    return stored;
}

// The keys must match those LoadStoredBroker reads. A host changed in the settings but not in url
// is lost at the next load.
void SaveStoredBroker(const StoredBroker& stored) {
    QSettings file = ProgramSettings();
    file.beginGroup("mqtt");
    const BrokerSettings& s = stored.settings;
    file.setValue("enabled", stored.enabled);
    file.setValue("url", stored.url);
    file.setValue("bench", Text(s.bench));
    file.setValue("prefix", Text(s.prefix));
    file.setValue("user", Text(s.username));
    file.setValue("password_file", Text(s.passwordFile));
    file.setValue("ca_file", Text(s.caFile));
    file.setValue("cert_file", Text(s.certFile));
    file.setValue("key_file", Text(s.keyFile));
    file.setValue("discovery", s.discovery);
    file.setValue("discovery_prefix", Text(s.discoveryPrefix));
    file.setValue("control", s.control);
    file.setValue("insecure_control", s.insecureControl);
    // size_t may be a type QVariant has no constructor for; qulonglong has one, and loading reads
    // it back as such.
    file.setValue("queue_limit", static_cast<qulonglong>(s.queueLimit));
    file.setValue("command_max_age_s", s.commandMaxAgeSeconds);
    file.endGroup();
    file.sync();
}

} // namespace loadpanel::mqtt
