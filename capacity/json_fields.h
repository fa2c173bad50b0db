#pragma once
// The JSON shape of the settings, shared by the settings file and the summary that embeds them.

#include "capacity_settings.h"

#include "field_reader.h"

#include <nlohmann/json.hpp>

namespace loadpanel::capacity {

nlohmann::json SettingsObject(const CapacitySettings& settings);

// Fills `settings` from an object made by SettingsObject; false with the reason in `error` otherwise.
bool SettingsFromObject(const nlohmann::json& object, CapacitySettings& settings, std::string& error);

// A number, or null for an empty optional.
nlohmann::json Optional(const std::optional<double>& value);

} // namespace loadpanel::capacity
