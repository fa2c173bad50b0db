/*
 * Turns a program's results into the JSON of its summary and reads them back. On the way out
 * AddProgram builds one object per step result and nests the pulse series in it; a value that was
 * not measured becomes null, not zero. On the way in ProgramFromDocument resets the results, reads
 * the program's own fields and sizes its step list from "step_count", and StepFromObject then
 * fills that list by index, so the order of reading matters. The readers return false at the first
 * problem and pass one `error` text along, with the JSON path built up in `where`.
 */
#include "program_json.h"

#include "field_reader.h"
#include "resolution.h"
#include "texts.h"

namespace loadpanel::capacity {

namespace {

using nlohmann::json;
using protocol::kDerivedDecimals;
using protocol::Rounded;

// Means of several readings and interpolated values: one decimal more than the module gives.
constexpr int kMeanVoltageDecimals = protocol::kVoltageDecimals + kDerivedDecimals;
constexpr int kMeanCurrentDecimals = protocol::kCurrentDecimals + kDerivedDecimals;
constexpr int kMeanPowerDecimals = protocol::kPowerDecimals + kDerivedDecimals;
constexpr int kPulseMohmDecimals = 1;
constexpr int kPercentDecimals = 1 + kDerivedDecimals;

// The source texts are themselves Chinese, so the Chinese summary takes them as they stand; for
// other choices the source is the key that Tr looks up.
std::string Shown(const char* source, SummaryTexts texts) {
    return texts == SummaryTexts::kChinese ? std::string(source) : i18n::Tr("loadpanel::capacity", source);
}

// An empty value is written as null, which Nullable turns back into empty; a 0 here would read
// back as a measured figure.
json At(const std::optional<double>& value, int decimals) {
    return value ? json(Rounded(*value, decimals)) : json(nullptr);
}

// The parameters come from the program's step, not from the summary, because the lead offset and
// the V2 time are settings the summary does not hold.
json PulseObject(const PulseSummary& s, const PulseParameters& parameters, SummaryTexts texts) {
    json pulses = json::array();
    for (const PulseResult& r : s.pulses) {
        // V2 and I2 hang on how far the pulse got, not on whether it was accepted: one rejected as
        // "below_cutoff" still shows both, one rejected as "write_unacknowledged" has null for
        // both.
        const bool measured = PulseMeasured(r);
        pulses.push_back({
            {"start_ms", r.startMs},
            {"v1_v", Rounded(r.v1V, kMeanVoltageDecimals)},
            {"i1_a", Rounded(r.i1A, kMeanCurrentDecimals)},
            {"v2_v", measured ? json(Rounded(r.v2V, kMeanVoltageDecimals)) : json(nullptr)},
            {"i2_a", measured ? json(Rounded(r.i2A, kMeanCurrentDecimals)) : json(nullptr)},
            {"resistance_mohm", At(r.resistanceMohm, kPulseMohmDecimals)},
            {"rejected", r.rejected.empty() ? json(nullptr) : json(r.rejected)},
            {"rejected_text",
             r.rejected.empty() ? json(nullptr) : json(Shown(PulseRejectionText(r.rejected).c_str(), texts))},
        });
    }
    // "method" and "count" are derived from other fields here and are not read back. The lead
    // offset and V2 time go out unrounded, being settings and not measurements.
    return {
        {"method", PulseMethod(parameters)},
        {"median_mohm", At(s.medianMohm, kPulseMohmDecimals)},
        {"spread_mohm", At(s.spreadMohm, kPulseMohmDecimals)},
        {"accepted", s.accepted},
        {"count", s.pulses.size()},
        {"lead_offset_mohm", parameters.leadMohm},
        {"v2_at_s", parameters.v2AtS},
        {"register_mohm", Rounded(s.registerMohm, protocol::kResistanceDecimals)},
        {"pulses", pulses},
    };
}

json StepObject(const ProgramResults& results, const StepResult& step, SummaryTexts texts) {
    // Null when the result's index is outside the program; the id is then null and the pulse
    // object is left out, and the rest of the step is still written.
    const ProgramStep* programStep = StepOf(results, step);
    // Without readings there is no mean, so both means are written as null and come back as 0 with
    // a reading count of 0.
    const bool measured = step.readings > 0;
    json object{
        {"index", step.index},
        {"id", programStep && !programStep->id.empty() ? json(programStep->id) : json(nullptr)},
        {"kind", StepKindWord(step.kind)},
        {"end_cause", EndCauseWord(step.cause)},
        {"end_cause_text", Shown(EndCauseText(step.cause), texts)},
        {"start_ms", step.startMs},
        {"end_ms", step.endMs},
        {"duration_s", Rounded(step.DurationS(), protocol::kSecondsDecimals)},
        {"capacity_ah", Rounded(step.capacityAh, protocol::kCapacityDecimals)},
        {"energy_wh", Rounded(step.energyWh, protocol::kEnergyDecimals)},
        {"mean_voltage_v", measured ? json(Rounded(step.meanVoltageV, kMeanVoltageDecimals)) : json(nullptr)},
        {"mean_power_w", measured ? json(Rounded(step.meanPowerW, kMeanPowerDecimals)) : json(nullptr)},
        {"readings", step.readings},
        {"pulse", nullptr},
    };
    // The pulse object needs both the step's summary and the program step's parameters; otherwise
    // "pulse" keeps the null set above, which StepFromObject takes as no pulse.
    if (step.pulse && programStep) {
        object["pulse"] = PulseObject(*step.pulse, programStep->pulse, texts);
    }
    return object;
}

// Ends in a dot so that a field name can follow directly: "steps" and 3 give "steps[3].", and a
// message then begins "steps[3].kind".
std::string At(const std::string& where, std::size_t i) {
    return where + "[" + std::to_string(i) + "].";
}

// Callers run this before they fetch the list with at(), which throws on a missing key.
bool Array(const json& object, const char* key, const std::string& where, std::string& error) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        error = where + key + " is not a list";
        return false;
    }
    return true;
}

bool Object(const json& value, const std::string& where, std::string& error) {
    if (!value.is_object()) {
        error = where + " is not an object";
        return false;
    }
    return true;
}

// `value` is assigned after the read has succeeded, so a failed read leaves the caller's default
// in place.
bool Whole(FieldReader& read, const char* key, int& value) {
    std::int64_t n = 0;
    if (!read.Integer(key, n)) {
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

// Two steps can fail: reading the word, then matching it to a known cause. The second needs its
// own message, since a text field with an unknown word is still a valid text.
bool CauseOf(const json& object, const char* key, EndCause& cause, const std::string& where, std::string& error) {
    std::string word;
    FieldReader read(object, where, error);
    if (!read.Text(key, word)) {
        return false;
    }
    if (!EndCauseOfWord(word, cause)) {
        error = where + key + " is not an end cause";
        return false;
    }
    return true;
}

// Null (rejected, not measured) reads as empty.
bool Nullable(const json& object, const char* key, std::optional<double>& value, const std::string& where,
              std::string& error) {
    FieldReader read(object, where, error);
    return read.OptionalNumber(key, value);
}

// `where` arrives without its closing dot ("steps[2].pulse"), so that the check on the object
// itself names it plainly; the dot is added for the fields inside. The lead offset and V2 time go
// straight into the caller's program step.
bool PulseFromObject(const json& object, PulseSummary& s, PulseParameters& parameters, const std::string& where,
                     std::string& error) {
    if (!Object(object, where, error)) {
        return false;
    }
    FieldReader read(object, where + ".", error);
    if (!(Nullable(object, "median_mohm", s.medianMohm, where + ".", error) &&
          Nullable(object, "spread_mohm", s.spreadMohm, where + ".", error) && Whole(read, "accepted", s.accepted) &&
          read.Number("lead_offset_mohm", parameters.leadMohm) && read.Number("v2_at_s", parameters.v2AtS) &&
          read.Number("register_mohm", s.registerMohm) && Array(object, "pulses", where + ".", error))) {
        return false;
    }
    const json& pulses = object.at("pulses");
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        const std::string at = At(where + ".pulses", i);
        if (!Object(pulses[i], at, error)) {
            return false;
        }
        PulseResult r;
        FieldReader field(pulses[i], at, error);
        std::optional<double> v2, i2;
        if (!(field.Integer("start_ms", r.startMs) && field.Number("v1_v", r.v1V) && field.Number("i1_a", r.i1A) &&
              Nullable(pulses[i], "v2_v", v2, at, error) && Nullable(pulses[i], "i2_a", i2, at, error) &&
              Nullable(pulses[i], "resistance_mohm", r.resistanceMohm, at, error))) {
            return false;
        }
        // Null turns into 0 here. The rejection word read below still tells such a pulse from a
        // measured one through PulseMeasured, so writing it out again gives null again.
        r.v2V = v2.value_or(0.0);
        r.i2A = i2.value_or(0.0);
        // A missing "rejected" counts as null, which means the pulse was accepted; PulseResult
        // marks that with an empty word.
        const json& rejected = pulses[i].contains("rejected") ? pulses[i].at("rejected") : json(nullptr);
        if (!rejected.is_null() && !rejected.is_string()) {
            error = at + "rejected is neither a text nor null";
            return false;
        }
        r.rejected = rejected.is_string() ? rejected.get<std::string>() : std::string();
        s.pulses.push_back(r);
    }
    return true;
}

// Expects the program's step list to be sized already. The result is appended at the very end, but
// the program step's kind and id may have been filled in before a later field fails.
bool StepFromObject(const json& object, ProgramResults& results, const std::string& where, std::string& error) {
    StepResult step;
    std::string kind;
    FieldReader read(object, where, error);
    std::optional<double> meanV, meanP;
    if (!(Whole(read, "index", step.index) && read.Text("kind", kind) &&
          CauseOf(object, "end_cause", step.cause, where, error) && read.Integer("start_ms", step.startMs) &&
          read.Integer("end_ms", step.endMs) && read.Number("capacity_ah", step.capacityAh) &&
          read.Number("energy_wh", step.energyWh) && Nullable(object, "mean_voltage_v", meanV, where, error) &&
          Nullable(object, "mean_power_w", meanP, where, error) && Whole(read, "readings", step.readings))) {
        return false;
    }
    // A loop is refused although its word is known: it has no result of its own, only the steps it
    // repeats do.
    if (!StepKindOfWord(kind, step.kind) || step.kind == StepKind::kLoop) {
        error = where + "kind is not a step's kind";
        return false;
    }
    // Guards the indexing below. With a step_count of 4, indexes 0 to 3 pass, and -1 or 4 is
    // refused.
    if (step.index < 0 || static_cast<std::size_t>(step.index) >= results.program.steps.size()) {
        error = where + "index is not a step's";
        return false;
    }
    step.meanVoltageV = meanV.value_or(0.0);
    step.meanPowerW = meanP.value_or(0.0);
    // Steps that never ran (a loop, a jump's target never taken) keep the default kind.
    ProgramStep& programStep = results.program.steps[static_cast<std::size_t>(step.index)];
    // A step inside a loop has one result per pass but one entry in the program, so three passes
    // of step 1 set this entry three times and append three results.
    programStep.kind = step.kind;
    const auto id = object.find("id");
    if (id != object.end() && id->is_string()) {
        programStep.id = id->get<std::string>();
    }
    const auto pulse = object.find("pulse");
    if (pulse != object.end() && !pulse->is_null()) {
        PulseSummary s;
        if (!PulseFromObject(*pulse, s, programStep.pulse, where + "pulse", error)) {
            return false;
        }
        step.pulse = s;
    }
    results.steps.push_back(step);
    return true;
}

} // namespace

bool ProgramFromDocument(const json& document, ProgramResults& results, std::string& error) {
    const std::string where = "program.";
    const auto program = document.find("program");
    if (program == document.end() || !Object(*program, "program", error)) {
        // Object has already written a message if "program" is there with the wrong type; the text
        // here is for a missing one. `error` is expected to come in empty.
        error = error.empty() ? "program is missing" : error;
        return false;
    }
    const json& object = *program;
    // Clears what the caller had before filling begins. A document without a program object leaves
    // the results as they were; a failure after this point leaves them partly filled.
    results = ProgramResults{};
    FieldReader read(object, where, error);
    const auto endStep = object.find("end_step");
    // "steps" and "cycles" sit beside "program" at the top of the document, hence their empty
    // path. Checking them here lets the loops below use at().
    if (!(read.Text("name", results.program.name) && CauseOf(object, "end_cause", results.cause, where, error) &&
          Whole(read, "writes", results.writes) && Whole(read, "regulation_writes", results.regulationWrites) &&
          Array(document, "steps", "", error) && Array(document, "cycles", "", error))) {
        return false;
    }
    if (endStep == object.end() || !(endStep->is_null() || endStep->is_number_integer())) {
        error = where + "end_step is neither a whole number nor null";
        return false;
    }
    // -1 stands for no end step, matching AddProgram, which writes null for a negative one.
    results.endStep = endStep->is_null() ? -1 : endStep->get<int>();
    int count = 0;
    if (!Whole(read, "step_count", count)) {
        return false;
    }
    // The count comes from the file and sets an allocation, so it is bounded first: 10000 is
    // accepted, 10001 is not. A negative count would become a huge size in the cast.
    if (count < 0 || count > 10'000) {
        error = where + "step_count is not a count of steps";
        return false;
    }
    // Must come before the steps are read, since StepFromObject checks each index against this
    // size and writes into the list.
    results.program.steps.resize(static_cast<std::size_t>(count));
    const json& steps = document.at("steps");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!Object(steps[i], At("steps", i), error) || !StepFromObject(steps[i], results, At("steps", i), error)) {
            return false;
        }
    }
    const json& cycles = document.at("cycles");
    for (std::size_t i = 0; i < cycles.size(); ++i) {
        const std::string at = At("cycles", i);
        if (!Object(cycles[i], at, error)) {
            return false;
        }
        CycleResult c;
        FieldReader field(cycles[i], at, error);
        // "fade_pct" is not read, because AddProgram derives it from "of_first_pct": 96.5 of the
        // first gives a fade of 3.5.
        if (!(Whole(field, "loop_step", c.loopStep) && Whole(field, "cycle", c.cycle) &&
              field.Number("capacity_ah", c.capacityAh) && field.Number("energy_wh", c.energyWh) &&
              field.Number("of_first_pct", c.ofFirstPct))) {
            return false;
        }
        results.cycles.push_back(c);
    }
    return true;
}

std::string PulseRejectionText(const std::string& word) {
    struct Row {
        const char* word;
        const char* text;
    };
    // The words are those PulseSeries::Judge gives as reasons. A new reason there needs a row
    // here, or the operator sees the bare word.
    static constexpr Row kRows[] = {
        {"delta_v_small", LOADPANEL_TEXT("loadpanel::capacity", "电压变化不足 5 个分辨率")},
        {"protection", LOADPANEL_TEXT("loadpanel::capacity", "模块保护标志")},
        {"below_cutoff", LOADPANEL_TEXT("loadpanel::capacity", "V2 低于截止电压")},
        {"no_current_step", LOADPANEL_TEXT("loadpanel::capacity", "电流未跃变")},
        {"no_reading_around_v2", LOADPANEL_TEXT("loadpanel::capacity", "V2 时刻前后缺少读数")},
        {"write_unacknowledged", LOADPANEL_TEXT("loadpanel::capacity", "电流写入未被确认")},
    };
    for (const Row& row : kRows) {
        if (word == row.word) {
            return row.text;
        }
    }
    return word;
}

// Sets its four keys in the caller's document, replacing values already under those names and
// leaving the other keys alone.
void AddProgram(json& document, const ProgramResults& results, SummaryTexts texts) {
    json steps = json::array();
    for (const StepResult& step : results.steps) {
        steps.push_back(StepObject(results, step, texts));
    }
    json cycles = json::array();
    for (const CycleResult& c : results.cycles) {
        cycles.push_back({
            {"loop_step", c.loopStep},
            {"cycle", c.cycle},
            {"capacity_ah", Rounded(c.capacityAh, protocol::kCapacityDecimals)},
            {"energy_wh", Rounded(c.energyWh, protocol::kEnergyDecimals)},
            {"of_first_pct", Rounded(c.ofFirstPct, kPercentDecimals)},
            {"fade_pct", Rounded(100.0 - c.ofFirstPct, kPercentDecimals)},
        });
    }
    // "step_count" counts the program's steps, not the results: a loop may give more results than
    // steps, and steps that never ran give none. The reader sizes its list by it.
    document["program"] = {
        {"name", results.program.name},
        {"end_cause", EndCauseWord(results.cause)},
        {"end_cause_text", Shown(EndCauseText(results.cause), texts)},
        {"end_step", results.endStep >= 0 ? json(results.endStep) : json(nullptr)},
        {"step_count", results.program.steps.size()},
        {"writes", results.writes},
        {"regulation_writes", results.regulationWrites},
    };
    document["steps"] = steps;
    document["cycles"] = cycles;
    // Null when no step has a median. It is not read back, as FirstDcirMohm finds it again from
    // the steps' "median_mohm".
    document["dcir_mohm"] = At(FirstDcirMohm(results), kPulseMohmDecimals);
}

} // namespace loadpanel::capacity
