#include "summary.h"

#include "carried_counters.h"
#include "json_fields.h"
#include "time_text.h"

#include <algorithm>

namespace loadpanel::capacity {

namespace {

using protocol::Measurement;

// The voltage under load where the carried capacity first reaches `targetMah`, interpolated between the
// readings either side of it.
std::optional<double> VoltageAtCapacity(const std::vector<Measurement>& readings, double targetMah) {
    CarriedCounters counters;
    const Measurement* previous = nullptr;
    double lastMah = 0.0;
    std::optional<double> lastV;
    for (const Measurement& m : readings) {
        counters.Next(previous, m);
        previous = &m;
        if (!UnderLoad(m)) {
            continue;
        }
        const double mah = counters.CapacityMah();
        const double v = m.VoltageV();
        if (mah >= targetMah) {
            if (!lastV || mah <= lastMah) {
                return v;
            }
            return *lastV + (v - *lastV) * (targetMah - lastMah) / (mah - lastMah);
        }
        lastMah = mah;
        lastV = v;
    }
    return std::nullopt;
}

std::optional<double> MeanOf(double sum, std::size_t count) {
    if (count == 0) {
        return std::nullopt;
    }
    return sum / static_cast<double>(count);
}

} // namespace

bool UnderLoad(const Measurement& m) {
    return m.outputOn && m.currentMa > 0;
}

Summary Summarize(const CapacitySettings& settings, const std::vector<Measurement>& readings, StopReason reason) {
    Summary s;
    s.settings = settings;
    s.reason = reason;
    s.readings = readings.size();
    if (readings.empty()) {
        s.startMs = s.endMs = settings.startMs;
        return s;
    }
    s.startMs = settings.startMs != 0 ? settings.startMs : readings.front().acceptedMs;
    s.endMs = readings.back().acceptedMs;
    s.durationS = static_cast<double>(s.endMs - s.startMs) / 1000.0;

    CarriedCounters counters;
    const Measurement* previous = nullptr;
    double loadVoltageSum = 0.0;
    std::size_t loadReadings = 0;
    double resistanceSum = 0.0;
    std::size_t resistanceReadings = 0;
    for (const Measurement& m : readings) {
        counters.Next(previous, m);
        if (previous != nullptr && (protocol::EventsBetween(previous, m) & protocol::kEventGap) != 0) {
            ++s.gaps;
            s.gapS += static_cast<double>(m.acceptedMs - previous->acceptedMs) / 1000.0;
        }
        previous = &m;
        if (UnderLoad(m)) {
            loadVoltageSum += m.VoltageV();
            ++loadReadings;
            s.endVoltageV = m.VoltageV();
        }
        if (m.resistanceMohm != 0) {
            if (!s.resistanceStartMohm) {
                s.resistanceStartMohm = m.ResistanceMohm();
            }
            s.resistanceEndMohm = m.ResistanceMohm();
            resistanceSum += m.ResistanceMohm();
            ++resistanceReadings;
        }
        s.maxTemperatureC = std::max(s.maxTemperatureC.value_or(m.TemperatureC()), m.TemperatureC());
    }
    s.capacityAh = counters.CapacityMah() / 1000.0;
    s.energyWh = counters.EnergyMwh() / 1000.0;
    if (settings.ratedCapacityMah && *settings.ratedCapacityMah > 0) {
        s.ratedPercent = counters.CapacityMah() / *settings.ratedCapacityMah * 100.0;
    }
    s.meanVoltageV = MeanOf(loadVoltageSum, loadReadings);
    s.resistanceMeanMohm = MeanOf(resistanceSum, resistanceReadings);
    if (counters.CapacityMah() > 0) {
        s.midpointVoltageV = VoltageAtCapacity(readings, counters.CapacityMah() / 2.0);
    }
    return s;
}

std::string SummaryJson(const Summary& s) {
    const nlohmann::json document{
        {"format", "loadpanel-test-summary"},
        {"version", 1},
        {"label", s.settings.label},
        {"start_time", IsoLocalTime(s.startMs)},
        {"end_time", IsoLocalTime(s.endMs)},
        {"start_ms", s.startMs},
        {"end_ms", s.endMs},
        {"duration_s", s.durationS},
        {"stop_reason", StopReasonWord(s.reason)},
        {"stop_reason_text", StopReasonText(s.reason)},
        {"open_circuit_v", s.settings.openCircuitV},
        {"capacity_ah", s.capacityAh},
        {"energy_wh", s.energyWh},
        {"rated_percent", Optional(s.ratedPercent)},
        {"mean_voltage_v", Optional(s.meanVoltageV)},
        {"midpoint_voltage_v", Optional(s.midpointVoltageV)},
        {"end_voltage_v", Optional(s.endVoltageV)},
        {"resistance_start_mohm", Optional(s.resistanceStartMohm)},
        {"resistance_end_mohm", Optional(s.resistanceEndMohm)},
        {"resistance_mean_mohm", Optional(s.resistanceMeanMohm)},
        {"max_temperature_c", Optional(s.maxTemperatureC)},
        {"readings", s.readings},
        {"gaps", s.gaps},
        {"gap_s", s.gapS},
        {"simulated", s.settings.simulatedClock.has_value()},
        {"clock_factor", Optional(s.settings.simulatedClock)},
        {"settings", SettingsObject(s.settings)},
        {"report_missing", s.reportMissing},
    };
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<StoredSummary> ReadSummaryJson(const std::string& text, std::string& error) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    const auto field = [&document](const char* name) {
        return document.is_object() ? document.find(name) : document.end();
    };
    if (document.is_discarded() || field("format") == document.end() || *field("format") != "loadpanel-test-summary") {
        error = "not a test summary";
        return std::nullopt;
    }
    if (field("version") == document.end() || *field("version") != 1) {
        error = "a summary of another version";
        return std::nullopt;
    }
    StoredSummary stored;
    const auto reason = field("stop_reason");
    if (reason != document.end() && reason->is_string()) {
        stored.reason = StopReasonOfWord(reason->get<std::string>().c_str());
    }
    CapacitySettings settings;
    if (stored.reason == StopReason::kNone || field("settings") == document.end() ||
        !SettingsFromObject(*field("settings"), settings, error)) {
        error = error.empty() ? "no stop reason or settings in the summary" : error;
        return std::nullopt;
    }
    stored.logName = settings.logName;
    const auto missing = field("report_missing");
    stored.reportMissing = missing != document.end() && missing->is_boolean() && missing->get<bool>();
    return stored;
}

} // namespace loadpanel::capacity
