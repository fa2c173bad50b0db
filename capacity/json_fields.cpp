/*
 * Maps the settings and their stop rules to JSON objects and back. The writing side puts down
 * every key, with null for a limit that is off. The reading side goes through FieldReader, which
 * insists on each key, so a key renamed or added on one side has to change on the other too. Only
 * the simulation mark may be absent. Reading stops at the first fault with its reason in the error
 * text, and by then the target may be partly filled.
 */
#include "json_fields.h"

#include "time_text.h"

namespace loadpanel::capacity {

namespace {

using nlohmann::json;

json RulesObject(const StopRules& rules) {
    return json{
        {"voltage_at_or_below_v", Optional(rules.voltageAtOrBelowV)},
        {"voltage_readings", rules.voltageReadings},
        {"capacity_ah", Optional(rules.capacityAh)},
        {"energy_wh", Optional(rules.energyWh)},
        {"duration_s", Optional(rules.durationS)},
        {"temperature_c", Optional(rules.temperatureC)},
        {"protection_trip", rules.protectionTrip},
        {"output_found_off", rules.outputFoundOff},
        {"current_collapse", rules.currentCollapse},
        {"collapse_below_a", rules.collapseBelowA},
        {"collapse_readings", rules.collapseReadings},
    };
}

// The "rules." prefix makes a fault read, for example, "rules.voltage_readings is missing". The &&
// chain leaves the fields after the first fault at the values they had.
bool RulesFromObject(const json& object, StopRules& rules, std::string& error) {
    if (!object.is_object()) {
        error = "rules is not an object";
        return false;
    }
    FieldReader read(object, "rules.", error);
    return read.OptionalNumber("voltage_at_or_below_v", rules.voltageAtOrBelowV) &&
           read.Count("voltage_readings", rules.voltageReadings) &&
           read.OptionalNumber("capacity_ah", rules.capacityAh) && read.OptionalNumber("energy_wh", rules.energyWh) &&
           read.OptionalNumber("duration_s", rules.durationS) &&
           read.OptionalNumber("temperature_c", rules.temperatureC) &&
           read.Flag("protection_trip", rules.protectionTrip) && read.Flag("output_found_off", rules.outputFoundOff) &&
           read.Flag("current_collapse", rules.currentCollapse) &&
           read.Number("collapse_below_a", rules.collapseBelowA) &&
           read.Count("collapse_readings", rules.collapseReadings);
}

} // namespace

// A limit that is off is written as null, not left out, because the reader takes a missing key for
// a fault.
json Optional(const std::optional<double>& value) {
    return value ? json(*value) : json(nullptr);
}

// start_time is for people: it is derived from start_ms, and SettingsFromObject reads only
// start_ms. The clock goes out as two keys, a flag and a factor, with the factor null for a real
// module.
json SettingsObject(const CapacitySettings& settings) {
    return json{
        {"label", settings.label},
        {"rated_capacity_mah", Optional(settings.ratedCapacityMah)},
        {"current_a", settings.currentA},
        {"cutoff_v", settings.cutoffV},
        {"power_limit_w", settings.powerLimitW},
        {"baud_code", settings.baudCode},
        {"open_circuit_v", settings.openCircuitV},
        {"start_ms", settings.startMs},
        {"start_time", IsoLocalTime(settings.startMs)},
        {"log", settings.logName},
        {"rules", RulesObject(settings.rules)},
        {"simulated", settings.simulatedClock.has_value()},
        {"clock_factor", Optional(settings.simulatedClock)},
    };
}

namespace {

// Absent in files written before runs were marked: a real module.
bool SimulatedFromObject(const json& object, std::optional<double>& clock, std::string& error) {
    // Cleared first, so both early returns with true leave the clock empty, which stands for a
    // real module.
    clock.reset();
    const auto simulated = object.find("simulated");
    if (simulated == object.end()) {
        return true;
    }
    if (!simulated->is_boolean()) {
        error = "simulated is not true or false";
        return false;
    }
    if (!simulated->get<bool>()) {
        return true;
    }
    // Looked at only once the flag is true, so the null written for a real module is never
    // refused. A simulated run needs a factor above 0: 10 is stored as it is, while 0, null or a
    // missing key fails.
    const auto factor = object.find("clock_factor");
    if (factor == object.end() || !factor->is_number() || !(factor->get<double>() > 0)) {
        error = "clock_factor is not a positive number";
        return false;
    }
    clock = factor->get<double>();
    return true;
}

} // namespace

bool SettingsFromObject(const json& object, CapacitySettings& settings, std::string& error) {
    if (!object.is_object()) {
        error = "the settings are not an object";
        return false;
    }
    FieldReader read(object, "", error);
    // Read at 64 bits and checked before it is narrowed: 4294967297 is refused here, where a cast
    // to int could have turned it into 1.
    std::int64_t baud = 0;
    if (!(read.Text("label", settings.label) && read.OptionalNumber("rated_capacity_mah", settings.ratedCapacityMah) &&
          read.Number("current_a", settings.currentA) && read.Number("cutoff_v", settings.cutoffV) &&
          read.Number("power_limit_w", settings.powerLimitW) && read.Integer("baud_code", baud) &&
          read.Number("open_circuit_v", settings.openCircuitV) && read.Integer("start_ms", settings.startMs) &&
          read.Text("log", settings.logName))) {
        return false;
    }
    if (baud < 0 || baud > 5) {
        error = "baud_code is not a module baud code";
        return false;
    }
    settings.baudCode = static_cast<int>(baud);
    const auto rules = object.find("rules");
    if (rules == object.end()) {
        error = "rules is missing";
        return false;
    }
    // The rules come first, so a fault in them is the one reported even if the simulation fields
    // are wrong too.
    return RulesFromObject(*rules, settings.rules, error) &&
           SimulatedFromObject(object, settings.simulatedClock, error);
}

} // namespace loadpanel::capacity
