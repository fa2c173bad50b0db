/*
 * Turns the text of one test summary into a Result, or into a refusal with a reason. The text is
 * parsed once, then checked in order: a JSON object, a recognised format, a label, a capacity and
 * a stop reason; the first check that fails ends the work. Other figures may be absent and then
 * stay unset or take a fallback. Each value is looked up through a list of spellings, tried in
 * order, whose factor converts the number found to the library's unit.
 */
#include "summary_record.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

namespace loadpanel::cells {

namespace {

using nlohmann::json;

// One key as it may be spelt, with the factor that brings its value to the unit the library keeps.
struct Spelling {
    // Must be a well-formed pointer starting with "/", since the json_pointer constructor throws
    // on a malformed one.
    const char* pointer; // a JSON pointer
    double factor;
};

// The one place the summary's keys are looked up: the first spelling present and not null wins.
const json* Find(const json& document, std::initializer_list<Spelling> spellings, double* factor = nullptr) {
    for (const Spelling& s : spellings) {
        const json::json_pointer pointer(s.pointer);
        // contains() comes first because at() throws for a missing key.
        if (document.contains(pointer) && !document.at(pointer).is_null()) {
            if (factor != nullptr) {
                *factor = s.factor;
            }
            // Points into the caller's document, so it is good only while that document lives
            // unchanged.
            return &document.at(pointer);
        }
    }
    return nullptr;
}

std::optional<double> NumberOf(const json& document, std::initializer_list<Spelling> spellings) {
    double factor = 1.0;
    const json* field = Find(document, spellings, &factor);
    // A key that is present with the wrong type still wins in Find, so the later spellings are not
    // tried and the result is nothing.
    if (field == nullptr || !field->is_number()) {
        return std::nullopt;
    }
    return field->get<double>() * factor;
}

std::string TextOf(const json& document, std::initializer_list<Spelling> spellings) {
    const json* field = Find(document, spellings);
    return field != nullptr && field->is_string() ? field->get<std::string>() : std::string();
}

} // namespace

std::optional<Result> ResultFromSummary(const std::string& text, std::string& error) {
    // With exceptions turned off, bad text gives a discarded value instead of a throw.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        error = "not JSON";
        return std::nullopt;
    }
    const std::string format = TextOf(document, {{"/format", 1}, {"/schema_name", 1}});
    // Either the known format name or a top-level "schema" key, whatever its value, is enough to
    // go on.
    if (format != "loadpanel-test-summary" && !document.contains("schema")) {
        error = "not a test summary";
        return std::nullopt;
    }
    Result r;
    r.cellId = TextOf(document, {{"/label", 1}, {"/settings/label", 1}});
    if (r.cellId.empty()) {
        error = "the test has no label to name its cell";
        return std::nullopt;
    }
    // Only a missing or non-numeric capacity is refused. A capacity_ah of 2.6 becomes 2600 mAh.
    const auto capacity = NumberOf(document, {{"/capacity_mah", 1}, {"/capacity_ah", 1000}});
    if (!capacity) {
        error = "the summary holds no capacity";
        return std::nullopt;
    }
    r.capacityMah = *capacity;
    r.stopReason = TextOf(document, {{"/stop_reason", 1}});
    if (r.stopReason.empty()) {
        error = "the summary holds no stop reason";
        return std::nullopt;
    }
    const json* interrupted = Find(document, {{"/interrupted", 1}});
    r.interrupted = r.stopReason == "interrupted" ||
                    (interrupted != nullptr && interrupted->is_boolean() && interrupted->get<bool>());
    // Times pass through double and lose any fraction. A missing start becomes 0.
    r.startMs = static_cast<std::int64_t>(
        NumberOf(document, {{"/start_ms", 1}, {"/start_time_ms", 1}, {"/settings/start_ms", 1}}).value_or(0));
    // Without an end time the start is used, so startMs must be set before this.
    r.finishedMs = static_cast<std::int64_t>(
        NumberOf(document, {{"/end_ms", 1}, {"/end_time_ms", 1}}).value_or(static_cast<double>(r.startMs)));
    // A settings value of 500 mA is kept as 0.5 A.
    r.currentA = NumberOf(document, {{"/current_a", 1}, {"/settings/current_a", 1}, {"/settings/current_ma", 0.001}});
    r.cutoffV = NumberOf(document, {{"/cutoff_v", 1}, {"/settings/cutoff_v", 1}});
    r.ambientC = NumberOf(document, {{"/ambient_c", 1}, {"/ambient_temperature_c", 1}});
    r.energyWh = NumberOf(document, {{"/energy_wh", 1}, {"/energy_mwh", 0.001}});
    r.ratedMah = NumberOf(
        document,
        {{"/rated_capacity_mah", 1}, {"/settings/rated_capacity_mah", 1}, {"/settings/rated_capacity_ah", 1000}});
    r.dcirMohm = NumberOf(document, {{"/dcir_mohm", 1}, {"/dc_resistance_mohm", 1}, {"/dcir/resistance_mohm", 1}});
    r.moduleIrMohm = NumberOf(document, {{"/resistance_mean_mohm", 1}, {"/module_resistance_mohm", 1}});
    r.bench = TextOf(document, {{"/bench", 1}});
    if (const auto address = NumberOf(document, {{"/module_address", 1}, {"/address", 1}, {"/settings/address", 1}})) {
        r.moduleAddress = static_cast<int>(*address);
    }
    if (const json* steps = Find(document, {{"/steps", 1}}); steps != nullptr && steps->is_array()) {
        r.stepsJson = steps->dump();
    }
    // The text as received, not a new dump, so its layout and unknown keys survive.
    r.summaryJson = text;
    return r;
}

} // namespace loadpanel::cells
