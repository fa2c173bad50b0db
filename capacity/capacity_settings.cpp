/*
 * Turns a test's settings into JSON text and back, and scales its presets for the module. The
 * fields themselves are handled by SettingsObject and SettingsFromObject; this code adds the
 * format and version marks around them, and the reader checks both marks before it looks at any
 * field.
 */
#include "capacity_settings.h"

#include "json_fields.h"

namespace loadpanel::capacity {

namespace {

constexpr const char* kSettingsFormat = "loadpanel-test-settings";
constexpr int kSettingsVersion = 1;

} // namespace

std::string SettingsJson(const CapacitySettings& settings) {
    nlohmann::json document = SettingsObject(settings);
    document["format"] = kSettingsFormat;
    document["version"] = kSettingsVersion;
    // With the replace handler, bytes that are not valid UTF-8, say in the label, become
    // replacement characters; the default handler would throw.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<CapacitySettings> ReadSettingsJson(const std::string& text, std::string& error) {
    // The false turns exceptions off: bad text gives a discarded value, which is tested next.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = "not JSON";
        return std::nullopt;
    }
    const auto format = document.is_object() ? document.find("format") : document.end();
    if (format == document.end() || *format != kSettingsFormat) {
        error = "not a test settings file";
        return std::nullopt;
    }
    const auto version = document.find("version");
    if (version == document.end() || *version != kSettingsVersion) {
        error = "a settings file of another version";
        return std::nullopt;
    }
    // Filled field by field, so on a failure the half-read settings are dropped here and never
    // reach the caller.
    CapacitySettings settings;
    if (!SettingsFromObject(document, settings, error)) {
        return std::nullopt;
    }
    return settings;
}

protocol::Presets PresetsOf(const CapacitySettings& settings) {
    return {protocol::ScaledPreset(protocol::kSetCurrentLimit, settings.currentA),
            protocol::ScaledPreset(protocol::kCutoffVoltageLimit, settings.cutoffV),
            protocol::ScaledPreset(protocol::kPowerLimitLimit, settings.powerLimitW)};
}

} // namespace loadpanel::capacity
