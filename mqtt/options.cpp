/*
 * Declares the --mqtt options on a QCommandLineParser and turns what was parsed into
 * BrokerSettings. AddBrokerOptions has to run before the program parses its arguments, and the
 * other two functions after. Problems come back as text, with "" for none; settings may already be
 * partly filled when a problem is returned.
 */
#include "options.h"

namespace loadpanel::mqtt {

void AddBrokerOptions(QCommandLineParser& parser) {
    // An entry without a value name is a flag. BrokerSettingsFrom looks the options up by these
    // same strings, so a name changed here alone would read as not given.
    parser.addOptions({
        {"mqtt", "Publish to the broker at URL: mqtt://[user@]host[:port] or mqtts://...", "URL"},
        {"mqtt-bench", "The bench's name in the topics (default: bench).", "NAME"},
        {"mqtt-prefix", "Topic prefix (default: loadpanel/{bench}/{address}/).", "PREFIX"},
        {"mqtt-user", "User name at the broker.", "NAME"},
        {"mqtt-password-file",
         QString("File whose first line is the broker password (else $%1).").arg(QLatin1String(kPasswordVariable)),
         "FILE"},
        {"mqtt-ca", "CA certificate for mqtts://.", "FILE"},
        {"mqtt-cert", "Client certificate for mqtts://.", "FILE"},
        {"mqtt-key", "Key of the client certificate.", "FILE"},
        {"mqtt-discovery", "Publish Home Assistant discovery payloads."},
        {"mqtt-discovery-prefix", "Discovery prefix (default: homeassistant).", "PREFIX"},
        {"mqtt-control", "Take commands on .../set (output, presets, counter clear)."},
        {"mqtt-insecure-control", "Take them even with neither TLS nor a password."},
        {"mqtt-queue", "Readings kept while the broker is away (default: 100000).", "N"},
        {"mqtt-client-id", "Client id at the broker (default: made from bench, host and process).", "ID"},
    });
}

bool BrokerRequested(const QCommandLineParser& parser) {
    return parser.isSet("mqtt");
}

QString BrokerSettingsFrom(const QCommandLineParser& parser, BrokerSettings& settings) {
    if (!parser.isSet("mqtt")) {
        // An option that depends on --mqtt is refused, not ignored: --mqtt-bench alone gives
        // "--mqtt-bench needs --mqtt". settings stays untouched on this path.
        for (const QString& name : parser.optionNames()) {
            if (name.startsWith("mqtt-")) {
                return "--" + name + " needs --mqtt";
            }
        }
        return "";
    }
    // Taken before the other options, so that --mqtt-user is applied after whatever the URL put
    // into settings.
    if (std::string problem = ParseBrokerUrl(parser.value("mqtt").toStdString(), settings); !problem.empty()) {
        return QString::fromStdString(problem);
    }
    // An option not given leaves the field as it was; one given with an empty value does overwrite
    // it.
    auto text = [&](const char* name, std::string& field) {
        if (parser.isSet(name)) {
            field = parser.value(name).toStdString();
        }
    };
    text("mqtt-bench", settings.bench);
    text("mqtt-prefix", settings.prefix);
    text("mqtt-user", settings.username);
    text("mqtt-password-file", settings.passwordFile);
    text("mqtt-ca", settings.caFile);
    text("mqtt-cert", settings.certFile);
    text("mqtt-key", settings.keyFile);
    text("mqtt-discovery-prefix", settings.discoveryPrefix);
    text("mqtt-client-id", settings.clientId);
    // Unlike the texts, the flags are assigned either way, so an absent flag sets false.
    settings.discovery = parser.isSet("mqtt-discovery");
    settings.control = parser.isSet("mqtt-control");
    settings.insecureControl = parser.isSet("mqtt-insecure-control");
    if (settings.insecureControl && !settings.control) {
        return "--mqtt-insecure-control needs --mqtt-control";
    }
    if (parser.isSet("mqtt-queue")) {
        bool ok = false;
        const qulonglong limit = parser.value("mqtt-queue").toULongLong(&ok);
        // ok is false for text such as "abc" or "-5"; 0 parses but is refused here. 10000000
        // passes and 10000001 does not.
        if (!ok || limit == 0 || limit > 10'000'000) {
            return "--mqtt-queue " + parser.value("mqtt-queue") + " is not a number from 1 to 10000000";
        }
        settings.queueLimit = static_cast<std::size_t>(limit);
    }
    // Comes last, since it judges the settings as a whole.
    return QString::fromStdString(CheckSettings(settings));
}

} // namespace loadpanel::mqtt
