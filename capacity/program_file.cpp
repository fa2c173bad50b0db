/*
 * Turns a program's JSON text into a Program and back. Reading collects problems instead of
 * stopping at the first: the Fields reader notes which keys were asked for, so misspelt or
 * misplaced ones can be reported at the end of an object. CheckProgram judges the values only
 * after the fields have been read without a problem, and the problems then get line numbers from
 * their paths. Writing leaves out unset values and some defaults, relying on the reader to keep
 * its defaults for missing keys, so a change to a key or a default concerns both halves.
 */
#include "program_file.h"

#include "json_lines.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace loadpanel::capacity {

namespace {

using nlohmann::json;

// Reads one object's fields by name; whatever it was not asked for is unknown.
class Fields {
public:
    // Keeps references to the object and the problem list, so both must outlive the reader; here
    // it is always a local of the function that reads the object.
    Fields(const json& object, std::string path, std::vector<ProgramProblem>& problems)
        : object_(object), path_(std::move(path)), problems_(problems) {}

    // Within "steps[2]" the key "until" becomes "steps[2].until"; at the root, whose path is
    // empty, a key stands alone. The line lookup in ReadProgramJson depends on this form.
    std::string PathOf(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    // Does not mark the key as asked for, so a field that is only tested here would still be
    // refused as unknown.
    bool Has(const std::string& key) const { return object_.contains(key); }

    const json* Get(const std::string& key) {
        // Marked even when the key is absent. The pointer returned leads into the JSON object and
        // is null for a missing key, while an explicit null gives a valid pointer.
        asked_.insert(key);
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    void Number(const std::string& key, double& out) {
        // A missing key leaves the caller's default in place without a problem; a wrong type
        // leaves it too, but is reported. The readers below work the same way.
        if (const json* v = Get(key)) {
            if (v->is_number()) {
                out = v->get<double>();
            } else {
                Problem(key, "must be a number");
            }
        }
    }
    // A number, or null for off.
    void Optional(const std::string& key, std::optional<double>& out, double scale = 1.0) {
        // Three cases differ: a missing key keeps the default, null switches the value off, a
        // number sets it. The difference matters where the default is on, as for
        // max_temperature_c.
        if (const json* v = Get(key)) {
            if (v->is_number()) {
                out = v->get<double>() * scale;
            } else if (v->is_null()) {
                out.reset();
            } else {
                Problem(key, "must be a number or null");
            }
        }
    }
    void Integer(const std::string& key, int& out) {
        if (const json* v = Get(key)) {
            // 2.0 is refused because the parser holds it as a floating number. The range fits an
            // int, so the narrowing on the next line loses nothing.
            if (v->is_number_integer() && v->get<long long>() >= -1000000 && v->get<long long>() <= 1000000) {
                out = v->get<int>();
            } else {
                Problem(key, "must be a whole number");
            }
        }
    }
    void Text(const std::string& key, std::string& out) {
        if (const json* v = Get(key)) {
            if (v->is_string()) {
                out = v->get<std::string>();
            } else {
                Problem(key, "must be a text");
            }
        }
    }
    void Boolean(const std::string& key, bool& out) {
        if (const json* v = Get(key)) {
            if (v->is_boolean()) {
                out = v->get<bool>();
            } else {
                Problem(key, "must be true or false");
            }
        }
    }
    void Problem(const std::string& key, std::string message) {
        // Recorded rather than thrown, so that one reading can report several mistakes.
        problems_.push_back({PathOf(key), std::move(message)});
    }

    // Every field nobody asked for.
    void RefuseOthers() {
        // Must come after the last read of the object, or fields not yet asked for would be
        // reported. It also catches a field of another kind, such as power_w in a cc step.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (asked_.count(it.key()) == 0) {
                Problem(it.key(), "unknown field");
            }
        }
    }

private:
    const json& object_;
    std::string path_;
    std::vector<ProgramProblem>& problems_;
    std::set<std::string> asked_;
};

// An absent object is no problem and simply gives false, so the caller keeps its defaults; a value
// of the wrong type, null included, is reported.
bool IsObject(const json* value, const std::string& path, std::vector<ProgramProblem>& problems) {
    if (value && !value->is_object()) {
        problems.push_back({path, "must be an object"});
        return false;
    }
    return value != nullptr;
}

void ReadCurrent(Fields& f, const std::string& name, Current& current) {
    const bool amperes = f.Has(name + "_a");
    const bool rate = f.Has(name + "_c");
    // Either form in the file clears both first. Otherwise a default in one form would remain
    // beside a value given in the other, and the current would be set twice over. With neither key
    // the default stays.
    if (amperes || rate) {
        current = Current{};
    }
    f.Optional(name + "_a", current.amperes);
    f.Optional(name + "_c", current.cRate);
}

void ReadUntil(const json& object, const std::string& path, EndConditions& u, std::vector<ProgramProblem>& problems) {
    // Only the keys present change u, so the reading counts keep their defaults; UntilObject
    // leaves those out on the same understanding.
    Fields f(object, path, problems);
    f.Optional("voltage_v_below", u.voltageBelowV);
    f.Optional("voltage_v_above", u.voltageAboveV);
    f.Integer("voltage_readings", u.voltageReadings);
    f.Optional("current_a_below", u.currentBelowA);
    f.Integer("current_readings", u.currentReadings);
    f.Optional("time_s", u.timeS);
    f.Optional("capacity_ah", u.capacityAh);
    f.Optional("energy_wh", u.energyWh);
    f.Boolean("cutoff", u.cutoff);
    f.Optional("dvdt_mv_per_min_below", u.dvdtBelowMvPerMin);
    f.Optional("dvdt_window_s", u.dvdtWindowS);
    f.RefuseOthers();
}

void ReadStep(const json& object, const std::string& path, ProgramStep& step, std::vector<ProgramProblem>& problems) {
    Fields f(object, path, problems);
    f.Text("id", step.id);
    std::string kind;
    // Fetched by hand instead of with Text, because a missing kind has its own message and the
    // word must also be turned into a StepKind.
    const json* kindValue = f.Get("kind");
    if (!kindValue) {
        f.Problem("kind", "a step needs its kind");
    } else if (!kindValue->is_string() || !StepKindOfWord(kindValue->get<std::string>(), step.kind)) {
        f.Problem("kind", "must be one of cc, cp, cr, rest, pulse, monitor, prompt, loop");
        // Without a known kind it is unclear which fields belong, so reading stops; everything
        // besides id and kind is then listed as unknown as well.
        f.RefuseOthers();
        return;
    }
    // Only the fields of the step's own kind are asked for, which is what lets RefuseOthers reject
    // the rest.
    switch (step.kind) {
    case StepKind::kCc:
        ReadCurrent(f, "current", step.current);
        break;
    case StepKind::kCp:
        f.Number("power_w", step.powerW);
        break;
    case StepKind::kCr:
        f.Number("resistance_ohm", step.resistanceOhm);
        break;
    case StepKind::kPulse: {
        PulseParameters& p = step.pulse;
        ReadCurrent(f, "i1", p.i1);
        ReadCurrent(f, "i2", p.i2);
        f.Number("hold_s", p.holdS);
        f.Integer("pulses", p.pulses);
        f.Number("spacing_s", p.spacingS);
        f.Number("v2_at_s", p.v2AtS);
        f.Number("pulse_s", p.pulseS);
        f.Integer("mean_readings", p.meanReadings);
        f.Number("lead_mohm", p.leadMohm);
        f.Integer("min_delta_steps", p.minDeltaSteps);
        break;
    }
    case StepKind::kPrompt:
        f.Text("text", step.text);
        break;
    case StepKind::kLoop:
        f.Text("to", step.to);
        f.Integer("times", step.times);
        f.Optional("stop_below_pct", step.stopBelowPct);
        break;
    case StepKind::kRest:
    case StepKind::kMonitor:
        break;
    }
    // A loop decides its own successor and never runs as a step, so "next" and "until" in one are
    // unknown fields.
    if (step.kind != StepKind::kLoop) {
        f.Text("next", step.next);
        const json* until = f.Get("until");
        if (IsObject(until, f.PathOf("until"), problems)) {
            ReadUntil(*until, f.PathOf("until"), step.until, problems);
        }
    }
    f.RefuseOthers();
}

void ReadProgram(const json& root, Program& program, std::vector<ProgramProblem>& problems) {
    if (!root.is_object()) {
        problems.push_back({"", "a program file holds one JSON object"});
        return;
    }
    Fields f(root, "", problems);
    std::string format;
    // A missing format leaves the local empty and meets the same test as a wrong one.
    f.Text("format", format);
    if (format != kProgramFormat) {
        f.Problem("format", std::string("must be \"") + kProgramFormat + "\"");
    }
    int version = 0;
    f.Integer("version", version);
    // A missing version stays 0 and fails here. A higher one gets its own message, so the user
    // sees that the file is newer and not broken.
    if (version != kProgramVersion) {
        f.Problem("version", version > kProgramVersion
                                 ? "version " + std::to_string(version) + " is newer than this program reads (" +
                                       std::to_string(kProgramVersion) + ")"
                                 : "must be " + std::to_string(kProgramVersion));
    }
    f.Text("name", program.name);
    f.Optional("rated_capacity_mah", program.ratedCapacityMah);
    f.Number("cutoff_v", program.cutoffV);
    f.Number("power_limit_w", program.powerLimitW);
    if (const json* safety = f.Get("safety"); IsObject(safety, "safety", problems)) {
        Fields s(*safety, "safety", problems);
        s.Optional("min_voltage_v", program.safety.minVoltageV);
        s.Optional("max_temperature_c", program.safety.maxTemperatureC);
        s.Optional("max_time_s", program.safety.maxTimeS);
        s.RefuseOthers();
    }
    if (const json* regulation = f.Get("regulation"); IsObject(regulation, "regulation", problems)) {
        Fields r(*regulation, "regulation", problems);
        r.Number("deadband_pct", program.regulation.deadbandPct);
        // The file holds milliamperes, the Program amperes: 25 becomes 0.025. Starting from the
        // current value lets a missing key come back as the default it was.
        double milliamperes = program.regulation.deadbandA * 1000.0;
        r.Number("deadband_ma", milliamperes);
        program.regulation.deadbandA = milliamperes / 1000.0;
        r.Number("min_interval_s", program.regulation.minIntervalS);
        r.RefuseOthers();
    }
    const json* steps = f.Get("steps");
    if (!steps) {
        f.Problem("steps", "a program needs its steps");
    } else if (!steps->is_array()) {
        f.Problem("steps", "must be a list of steps");
    } else {
        for (std::size_t i = 0; i < steps->size(); ++i) {
            const std::string path = "steps[" + std::to_string(i) + "]";
            ProgramStep step;
            if (IsObject(&(*steps)[i], path, problems)) {
                ReadStep((*steps)[i], path, step, problems);
            }
            // Pushed even when the entry was no object, so that a step's index in the Program
            // equals its index in the file.
            program.steps.push_back(std::move(step));
        }
    }
    f.RefuseOthers();
}

} // namespace

std::optional<Program> ReadProgramJson(const std::string& text, std::vector<ProgramProblem>& problems) {
    // Cleared first, so the list describes this text only. A Program is returned only when the
    // list is empty at the end; otherwise the result is nullopt with at least one problem.
    problems.clear();
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // The parser counts bytes from 1 and LineOfOffset is given an offset from 0. The test
        // keeps a 0 from wrapping round in the unsigned subtraction.
        const std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
        problems.push_back({"", "not JSON: " + std::string(e.what()), LineOfOffset(text, at)});
        return std::nullopt;
    }
    Program program;
    ReadProgram(root, program, problems);
    // Skipped after a field problem, since the check would then judge defaults standing in for
    // what could not be read.
    if (problems.empty()) {
        problems = CheckProgram(program);
    }
    if (!problems.empty()) {
        // The text is searched for lines only on failure, so a good file does not pay for it.
        const std::map<std::string, int> lines = JsonPathLines(text);
        for (ProgramProblem& problem : problems) {
            // A missing field has no line of its own: the object it belongs in has.
            for (std::string path = problem.path; problem.line == 0;) {
                if (const auto it = lines.find(path); it != lines.end()) {
                    problem.line = it->second;
                } else if (path.empty()) {
                    problem.line = 1;
                } else {
                    const std::size_t cut = path.find_last_of(".[");
                    path = cut == std::string::npos ? "" : path.substr(0, cut);
                }
            }
        }
        return std::nullopt;
    }
    return program;
}

namespace {

// Written in the order a person reads them: format and version first, a step's kind before its values.
using ordered = nlohmann::ordered_json;

// An unset value leaves no key, and the reader then keeps its default. That suits fields whose
// default is unset; one that is on by default has to be written as null.
void PutOptional(ordered& object, const char* key, const std::optional<double>& value, double scale = 1.0) {
    if (value) {
        object[key] = *value * scale;
    }
}

void PutCurrent(ordered& object, const std::string& name, const Current& current) {
    // The form that is set is written as it stands. On reading, its key alone makes ReadCurrent
    // clear the other form.
    PutOptional(object, (name + "_a").c_str(), current.amperes);
    PutOptional(object, (name + "_c").c_str(), current.cRate);
}

ordered UntilObject(const EndConditions& u) {
    // A fresh EndConditions supplies the defaults to compare with, so the values are not repeated
    // here. Conditions left untouched give an empty object, which StepObject omits.
    const EndConditions defaults;
    ordered object = ordered::object();
    PutOptional(object, "voltage_v_below", u.voltageBelowV);
    PutOptional(object, "voltage_v_above", u.voltageAboveV);
    if (u.voltageReadings != defaults.voltageReadings) {
        object["voltage_readings"] = u.voltageReadings;
    }
    PutOptional(object, "current_a_below", u.currentBelowA);
    if (u.currentReadings != defaults.currentReadings) {
        object["current_readings"] = u.currentReadings;
    }
    PutOptional(object, "time_s", u.timeS);
    PutOptional(object, "capacity_ah", u.capacityAh);
    PutOptional(object, "energy_wh", u.energyWh);
    if (u.cutoff != defaults.cutoff) {
        object["cutoff"] = u.cutoff;
    }
    PutOptional(object, "dvdt_mv_per_min_below", u.dvdtBelowMvPerMin);
    PutOptional(object, "dvdt_window_s", u.dvdtWindowS);
    return object;
}

ordered StepObject(const ProgramStep& step) {
    ordered object = ordered::object();
    if (!step.id.empty()) {
        object["id"] = step.id;
    }
    object["kind"] = StepKindWord(step.kind);
    const PulseParameters defaults;
    const PulseParameters& p = step.pulse;
    // Values of other kinds may linger in the step but are not written: the reader would refuse
    // the file for them.
    switch (step.kind) {
    case StepKind::kCc:
        PutCurrent(object, "current", step.current);
        break;
    case StepKind::kCp:
        object["power_w"] = step.powerW;
        break;
    case StepKind::kCr:
        object["resistance_ohm"] = step.resistanceOhm;
        break;
    case StepKind::kPulse:
        PutCurrent(object, "i1", p.i1);
        PutCurrent(object, "i2", p.i2);
        object["hold_s"] = p.holdS;
        object["pulses"] = p.pulses;
        object["spacing_s"] = p.spacingS;
        object["v2_at_s"] = p.v2AtS;
        object["pulse_s"] = p.pulseS;
        object["mean_readings"] = p.meanReadings;
        if (p.leadMohm != defaults.leadMohm) {
            object["lead_mohm"] = p.leadMohm;
        }
        object["min_delta_steps"] = p.minDeltaSteps;
        break;
    case StepKind::kPrompt:
        object["text"] = step.text;
        break;
    case StepKind::kLoop:
        object["to"] = step.to;
        object["times"] = step.times;
        PutOptional(object, "stop_below_pct", step.stopBelowPct);
        // Returns before "until" and "next", which ReadStep does not accept in a loop.
        return object;
    case StepKind::kRest:
    case StepKind::kMonitor:
        break;
    }
    if (ordered until = UntilObject(step.until); !until.empty()) {
        object["until"] = std::move(until);
    }
    if (!step.next.empty()) {
        object["next"] = step.next;
    }
    return object;
}

} // namespace

// Writes the Program as it is, without calling CheckProgram, so an unfinished one can be written
// but may be refused when read back. The JSON library throws if a text in it is not valid UTF-8.
std::string ProgramJson(const Program& program) {
    ordered root = ordered::object();
    root["format"] = kProgramFormat;
    root["version"] = kProgramVersion;
    if (!program.name.empty()) {
        root["name"] = program.name;
    }
    PutOptional(root, "rated_capacity_mah", program.ratedCapacityMah);
    root["cutoff_v"] = program.cutoffV;
    root["power_limit_w"] = program.powerLimitW;
    ordered safety = ordered::object();
    PutOptional(safety, "min_voltage_v", program.safety.minVoltageV);
    // Written even when off: its default is not off.
    safety["max_temperature_c"] =
        program.safety.maxTemperatureC ? ordered(*program.safety.maxTemperatureC) : ordered(nullptr);
    PutOptional(safety, "max_time_s", program.safety.maxTimeS);
    root["safety"] = std::move(safety);
    // The nested pairs become a JSON object, and amperes go back to milliamperes, the reverse of
    // the conversion in ReadProgram.
    root["regulation"] = {{"deadband_pct", program.regulation.deadbandPct},
                          {"deadband_ma", program.regulation.deadbandA * 1000.0},
                          {"min_interval_s", program.regulation.minIntervalS}};
    ordered steps = ordered::array();
    for (const ProgramStep& step : program.steps) {
        steps.push_back(StepObject(step));
    }
    root["steps"] = std::move(steps);
    return root.dump(2) + "\n";
}

std::string ProblemText(const ProgramProblem& problem) {
    std::string text = problem.path.empty() ? std::string("program") : problem.path;
    if (problem.line > 0) {
        text += " (line " + std::to_string(problem.line) + ")";
    }
    return text + ": " + problem.message;
}

} // namespace loadpanel::capacity
