#pragma once
// What a capacity test was asked to do: the battery, the presets and the rules that end it. Written beside
// the log when the test starts, so that a report can still be made after a crash.

#include "preset_limits.h"

#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::capacity {

// Each limit is off while empty. The module's own cut-off ends most tests (a UVLO trip); the rules catch
// what it cannot.
struct StopRules {
    std::optional<double> voltageAtOrBelowV; // with voltageReadings readings in a row, so noise cannot end it
    int voltageReadings = 3;
    std::optional<double> capacityAh;
    std::optional<double> energyWh;
    std::optional<double> durationS;
    std::optional<double> temperatureC = 75.0; // before the module's own over-temperature trip
    bool protectionTrip = true;                // UVLO, OPP, OTP reported by the module
    bool outputFoundOff = true;
    bool currentCollapse = true;  // the battery's own protection opened
    double collapseBelowA = 0.02; // "about 0" on a 1 mA register
    int collapseReadings = 5;
};

struct CapacitySettings {
    std::string label;
    std::optional<double> ratedCapacityMah;
    double currentA = 0.0;
    double cutoffV = 0.0;
    double powerLimitW = 0.0;
    int baudCode = 0;          // the module's, as read before the test
    double openCircuitV = 0.0; // read with the output off, before the load is applied
    std::int64_t startMs = 0;  // when the output went on, ms since the Unix epoch
    std::string logName;       // the workbook the readings go to, for finding its data file
    StopRules rules;
    // Set when the module is known to be simulated: how many times faster than real time its clock runs.
    // Older files have no such field and read as a real module.
    std::optional<double> simulatedClock;
};

// The presets the test writes, in register units: the one scaling and rounding every path uses.
protocol::Presets PresetsOf(const CapacitySettings& settings);

// The settings file's text (UTF-8 JSON) and its reader. The reader gives an empty result and the reason in
// `error` for anything that is not a settings file of ours.
std::string SettingsJson(const CapacitySettings& settings);
std::optional<CapacitySettings> ReadSettingsJson(const std::string& text, std::string& error);

} // namespace loadpanel::capacity
