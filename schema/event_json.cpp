/*
 * Builds event objects in layers: EventJson lays down the keys common to them, and the other
 * functions start from it, directly or through StepStartJson, then add their own. Json keeps
 * insertion order, so the order of the assignments is the order in the output. An optional without
 * a value leaves its key out instead of writing null.
 */
#include "event_json.h"

#include "data_file.h"
#include "resolution.h"

#include <cmath>

namespace loadpanel::schema {

using protocol::Rounded;

Json StepStartJson(int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench, int step,
                   const std::string& kind) {
    Json object = EventJson("step_start", address, msSinceEpoch, bench);
    object["step"] = step;
    object["kind"] = kind;
    return object;
}

Json StepEndJson(int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench, int step,
                 const std::string& kind, const std::string& cause, double durationS, double capacityAh,
                 double energyWh) {
    Json object = StepStartJson(address, msSinceEpoch, bench, step, kind);
    // Overwrites the "step_start" set by the call above; the key keeps its place in the order.
    object["event"] = "step_end";
    object["cause"] = cause;
    // At the counters' resolution, as the schema has them.
    object["duration_s"] = std::round(durationS * 1000.0) / 1000.0;
    // Rounds to thousandths: 1.23456 becomes 1234.56, then 1235, then 1.235.
    object["capacity_ah"] = std::round(capacityAh * 1000.0) / 1000.0;
    object["energy_wh"] = std::round(energyWh * 1000.0) / 1000.0;
    return object;
}

Json EventJson(const char* word, int address, std::int64_t msSinceEpoch, const std::optional<std::string>& bench) {
    Json object;
    object["schema"] = kReadingSchema;
    object["event"] = word;
    if (bench) {
        object["bench"] = *bench;
    }
    object["address"] = address;
    object["time"] = log::FormatDataTime(msSinceEpoch);
    object["time_ms"] = msSinceEpoch;
    return object;
}

Json MeasuredEventJson(const char* word, int address, const protocol::Measurement& m, const ReadingContext& context) {
    // Stamped with the time the reading was accepted, not the time this object is built.
    Json object = EventJson(word, address, m.acceptedMs, context.bench);
    if (context.seq) {
        object["seq"] = *context.seq;
    }
    object["voltage_v"] = Rounded(m.VoltageV(), protocol::kVoltageDecimals);
    object["current_a"] = Rounded(m.CurrentA(), protocol::kCurrentDecimals);
    object["capacity_ah"] = Rounded(m.CapacityAh(), protocol::kCapacityDecimals);
    return object;
}

// The event's own time is nowMs, when the silence was noticed; "since" lies further back, at
// sinceMs.
Json GapBeginJson(int address, std::int64_t nowMs, std::int64_t sinceMs, const std::optional<std::string>& bench) {
    Json object = EventJson("gap", address, nowMs, bench);
    object["phase"] = "begin";
    object["since"] = log::FormatDataTime(sinceMs);
    return object;
}

Json GapEndJson(int address, const protocol::Measurement& m, std::int64_t previousMs,
                const std::optional<std::string>& bench) {
    Json object = EventJson("gap", address, m.acceptedMs, bench);
    object["phase"] = "end";
    // Converted to double before dividing, to keep the fraction: 12500 ms after 10000 ms gives 2.5
    // s, where integer division would give 2.
    object["gap_s"] = Rounded(static_cast<double>(m.acceptedMs - previousMs) / 1000.0, protocol::kSecondsDecimals);
    return object;
}

} // namespace loadpanel::schema
