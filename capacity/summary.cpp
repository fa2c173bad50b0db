/*
 * Computes a test's figures from its readings, writes them as JSON and reads back the part a
 * report rewrite needs. Summarize goes through the readings once for totals, means and extremes;
 * VoltageAtCapacity then goes through them again, because half the capacity is known only after
 * the first pass. Both passes feed a CarriedCounters of their own with the readings in order, and
 * use voltages only where UnderLoad holds. SummaryJson and ReadSummaryJson meet in the key names
 * and the stop reason's word, so a change to one must suit the other.
 */
#include "summary.h"

#include "carried_counters.h"
#include "json_fields.h"
#include "program_json.h"
#include "resolution.h"
#include "texts.h"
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
        // Readings without load go through the counters too, before they are skipped, so that each
        // reading is paired with the one right before it.
        counters.Next(previous, m);
        previous = &m;
        if (!UnderLoad(m)) {
            continue;
        }
        const double mah = counters.CapacityMah();
        const double v = m.VoltageV();
        if (mah >= targetMah) {
            // When the first reading under load is already at the target there is nothing before
            // it to interpolate from, so its own voltage is the answer.
            if (!lastV || mah <= lastMah) {
                return v;
            }
            // With 990 mAh at 3.70 V, then 1010 mAh at 3.68 V, a target of 1000 mAh lies halfway:
            // 3.70 - 0.02 * 10 / 20 = 3.69 V.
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
    // Without readings the figures stay at their defaults, the optional ones empty, and the test
    // has zero length; front() and back() below need at least one reading.
    if (readings.empty()) {
        s.startMs = s.endMs = settings.startMs;
        return s;
    }
    // A start of 0 counts as not set, and the first reading's time takes its place.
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
            // Overwritten by each reading under load, so what is left is the last of them, not a
            // voltage that recovered after the output went off.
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
        // The reading itself stands in while there is no maximum yet, so a cold test keeps its
        // real figure: -5 stays -5, where a start of 0 would win.
        s.maxTemperatureC = std::max(s.maxTemperatureC.value_or(m.TemperatureC()), m.TemperatureC());
    }
    s.capacityAh = counters.CapacityMah() / 1000.0;
    s.energyWh = counters.EnergyMwh() / 1000.0;
    if (settings.ratedCapacityMah && *settings.ratedCapacityMah > 0) {
        s.ratedPercent = counters.CapacityMah() / *settings.ratedCapacityMah * 100.0;
    }
    s.meanVoltageV = MeanOf(loadVoltageSum, loadReadings);
    s.resistanceMeanMohm = MeanOf(resistanceSum, resistanceReadings);
    // With no capacity drawn, half of it is 0 and the first loaded reading would pass for the
    // midpoint, so the figure is left empty.
    if (counters.CapacityMah() > 0) {
        s.midpointVoltageV = VoltageAtCapacity(readings, counters.CapacityMah() / 2.0);
    }
    return s;
}

namespace {

constexpr const char* kSummaryFormat = "loadpanel-test-summary";
constexpr int kFirstSummaryVersion = 1;

// A rate of the rated capacity: the capacity's mAh against the rated mAh, in percent.
constexpr int kPercentDecimals = 1 + protocol::kDerivedDecimals;

nlohmann::json At(const std::optional<double>& value, int decimals) {
    return value ? nlohmann::json(protocol::Rounded(*value, decimals)) : nlohmann::json(nullptr);
}

} // namespace

std::string SummaryJson(const Summary& s, SummaryTexts texts) {
    using protocol::kDerivedDecimals;
    using protocol::Rounded;
    nlohmann::json document{
        {"schema", kSummarySchema},
        {"format", kSummaryFormat},
        {"label", s.settings.label},
        {"start_time", IsoLocalTime(s.startMs)},
        {"end_time", IsoLocalTime(s.endMs)},
        {"start_ms", s.startMs},
        {"end_ms", s.endMs},
        {"duration_s", Rounded(s.durationS, protocol::kSecondsDecimals)},
        {"stop_reason", StopReasonWord(s.reason)},
        {"stop_reason_text", texts == SummaryTexts::kChinese
                                 ? std::string(StopReasonText(s.reason))
                                 : i18n::Tr("loadpanel::capacity", StopReasonText(s.reason))},
        {"open_circuit_v", Rounded(s.settings.openCircuitV, protocol::kVoltageDecimals)},
        {"capacity_ah", Rounded(s.capacityAh, protocol::kCapacityDecimals)},
        {"energy_wh", Rounded(s.energyWh, protocol::kEnergyDecimals)},
        {"rated_percent", At(s.ratedPercent, kPercentDecimals)},
        {"mean_voltage_v", At(s.meanVoltageV, protocol::kVoltageDecimals + kDerivedDecimals)},
        {"midpoint_voltage_v", At(s.midpointVoltageV, protocol::kVoltageDecimals + kDerivedDecimals)},
        {"end_voltage_v", At(s.endVoltageV, protocol::kVoltageDecimals)},
        {"resistance_start_mohm", At(s.resistanceStartMohm, protocol::kResistanceDecimals)},
        {"resistance_end_mohm", At(s.resistanceEndMohm, protocol::kResistanceDecimals)},
        {"resistance_mean_mohm", At(s.resistanceMeanMohm, protocol::kResistanceDecimals + kDerivedDecimals)},
        {"max_temperature_c", At(s.maxTemperatureC, protocol::kTemperatureDecimals)},
        {"readings", s.readings},
        {"gaps", s.gaps},
        {"gap_s", Rounded(s.gapS, protocol::kSecondsDecimals)},
        {"simulated", s.settings.simulatedClock.has_value()},
        {"clock_factor", Optional(s.settings.simulatedClock)},
        {"settings", SettingsObject(s.settings)},
        {"report_missing", s.reportMissing},
    };
    if (s.program) {
        AddProgram(document, *s.program, texts);
    }
    // A label may hold bytes that are not valid UTF-8; replace writes a substitute character for
    // them, where the default handler would throw and no summary would be written.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<StoredSummary> ReadSummaryJson(const std::string& text, std::string& error) {
    // Exceptions are off: text that does not parse gives a discarded value, which the format check
    // below turns away.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    // Gives end() for a missing key and also for a document that is no object, so the checks below
    // need only one comparison.
    const auto field = [&document](const char* name) {
        return document.is_object() ? document.find(name) : document.end();
    };
    if (document.is_discarded() || field("format") == document.end() || *field("format") != kSummaryFormat) {
        error = "not a test summary";
        return std::nullopt;
    }
    // This version says "schema"; the first said "version", with the same keys.
    const bool known = field("schema") != document.end()
                           ? *field("schema") == kSummarySchema
                           : field("version") != document.end() && *field("version") == kFirstSummaryVersion;
    if (!known) {
        error = "a summary of another version";
        return std::nullopt;
    }
    StoredSummary stored;
    const auto reason = field("stop_reason");
    if (reason != document.end() && reason->is_string()) {
        stored.reason = StopReasonOfWord(reason->get<std::string>().c_str());
    }
    CapacitySettings settings;
    // A word that is not in the reason table comes back as kNone, so it is refused here, as is the
    // empty word of a test that had not ended.
    if (stored.reason == StopReason::kNone || field("settings") == document.end() ||
        !SettingsFromObject(*field("settings"), settings, error)) {
        error = error.empty() ? "no stop reason or settings in the summary" : error;
        return std::nullopt;
    }
    stored.logName = settings.logName;
    const auto missing = field("report_missing");
    stored.reportMissing = missing != document.end() && missing->is_boolean() && missing->get<bool>();
    if (field("program") != document.end()) {
        // The program is filled in place from the whole document; if that fails, the reason and
        // settings already read are dropped with it.
        stored.program.emplace();
        if (!ProgramFromDocument(document, *stored.program, error)) {
            return std::nullopt;
        }
    }
    return stored;
}

} // namespace loadpanel::capacity
