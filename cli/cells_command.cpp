/*
 * Carries out the loadctl cells commands on a cell library and prints the outcome as a table, JSON
 * or CSV. RunCells has Parse sort the arguments, and Dispatch checks the command name, opens the
 * library and calls the handler. Commands that grade take their bounds and conditions from
 * RulesOf, which lays the command line over the stored rules; list, grade and match then get their
 * cells from GradedCells, narrowed by a Filter. Failures travel as UsageError or LibraryError up
 * to RunCells, which alone turns them into a message and an exit status.
 */
#include "cells_command.h"

#include "exit_status.h"
#include "importer.h"
#include "library.h"
#include "matcher.h"
#include "pack_export.h"
#include "text_column.h"

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

namespace loadpanel::cli {

namespace {

using cells::Cell;
using cells::CellRow;
using cells::Library;
using nlohmann::json;

// kTable is what is left when neither --json nor --csv is given. Some commands have fewer forms:
// import and store print plain text for kCsv, and export writes CSV for kTable.
enum class Format { kTable, kJson, kCsv };

// Options that take a value; each may be given more than once where it makes sense (--filter, --tag ...).
const std::set<std::string> kValued = {"--library",   "--password-file", "--filter",   "--exclude",  "--exclude-tag",
                                       "--current",   "--cutoff",        "--ambient",  "--a",        "--b",
                                       "--ir-limit",  "--series",        "--parallel", "--csv-file", "--html-file",
                                       "--chemistry", "--rated",         "--maker",    "--notes",    "--tag",
                                       "--untag",     "--bench",         "--address"};
// A new option has to be added to kValued or kFlags, or Parse refuses it. The sets are shared by
// the commands, so an option that a command has no use for is accepted and ignored: list --series
// 3 lists as usual.
const std::set<std::string> kFlags = {"--json", "--csv", "--save", "--help", "--no-ir-limit", "--interrupted"};

struct Parsed {
    std::string command;
    std::vector<std::string> positional;
    // Values stay in the order typed, which Last relies on: --a 90 --a 85 gives 85.
    std::map<std::string, std::vector<std::string>> values;
    std::set<std::string> flags;

    bool Has(const std::string& option) const { return values.count(option) != 0; }
    // Ask Has first: for an option not given, at throws std::out_of_range, which RunCells does not
    // catch.
    const std::string& Last(const std::string& option) const { return values.at(option).back(); }
    std::vector<std::string> All(const std::string& option) const {
        const auto it = values.find(option);
        // An option not given yields an empty list, so callers can loop without asking Has.
        return it == values.end() ? std::vector<std::string>() : it->second;
    }
};

// Thrown for what the user asked; RunCells adds the pointer to --help and returns kExitUsage. A
// match that cannot be made and an unknown ID given to show count here too.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown when a library or file operation fails; RunCells prints the text without the pointer to
// --help and returns kExitLibrary.
class LibraryError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first bare word is the command and later ones are its positionals, wherever the options
// stand: "--json show C1" gives the command show, the positional C1 and the flag --json.
Parsed Parse(const std::vector<std::string>& arguments) {
    Parsed p;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (kValued.count(a) != 0) {
            if (i + 1 >= arguments.size()) {
                throw UsageError(a + " needs a value");
            }
            // The next argument is taken as the value whatever it looks like, which is what lets
            // --ambient -5 through; ++i keeps it from being read again as an option.
            p.values[a].push_back(arguments[++i]);
        } else if (kFlags.count(a) != 0) {
            p.flags.insert(a);
        } else if (a.size() > 1 && a[0] == '-' && a != "--") {
            // A lone "-" and "--" do not get here and count as bare words. A negative number
            // outside an option's value does get here, as it starts with a dash.
            throw UsageError("unknown option " + a);
        } else if (p.command.empty()) {
            p.command = a;
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

// Call it for an option that was given, since Last needs one. Both bounds are allowed values.
double NumberOption(const Parsed& p, const std::string& option, double low, double high) {
    const std::string& text = p.Last(option);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3.5A" leaves *end at 'A' and is
    // refused. It also reads "nan" and "inf", hence isfinite, and an empty text would pass as 0
    // without its own test.
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        char range[96];
        std::snprintf(range, sizeof range, " (%g to %g)", low, high);
        throw UsageError(option + " " + text + " is not a number in range" + range);
    }
    return v;
}

// The test is on the value, not the spelling: "4", "4.0" and "1e2" are accepted and 2.5 is
// refused. The range of 1 to 1000 makes the cast exact.
std::size_t CountOption(const Parsed& p, const std::string& option) {
    const double v = NumberOption(p, option, 1, 1000);
    if (v != std::floor(v)) {
        throw UsageError(option + " takes a whole number");
    }
    return static_cast<std::size_t>(v);
}

void Positionals(const Parsed& p, std::size_t count, const char* usage) {
    if (p.positional.size() != count) {
        throw UsageError(std::string("usage: loadctl cells ") + usage);
    }
}

std::string Fixed(std::optional<double> v, int decimals) {
    // The dash suits the tables. CSV writers test the value first, so that a missing number
    // becomes an empty field there.
    if (!v) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, *v);
    return text;
}

// JSON text as the json library writes it: strings escaped, numbers in their shortest exact form.
void AppendJson(std::string& text, const std::string& value) {
    text += '"';
    for (unsigned char ch : value) {
        if (ch == '"' || ch == '\\') {
            text += '\\';
            text += static_cast<char>(ch);
        } else if (ch < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
            text += escaped;
        } else {
            text += static_cast<char>(ch);
        }
    }
    text += '"';
}

// JSON has no NaN or infinity, so those become null just as a missing value does.
void AppendJson(std::string& text, std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        text += "null";
        return;
    }
    char digits[32];
    // to_chars ignores the locale and writes the shortest text that reads back to the same double,
    // which fits in 32 characters. 2500 comes out as "2500" and gets ".0" below; 100000 comes out
    // as "1e+05" and needs nothing, as the exponent already marks it as floating-point.
    const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    text.append(digits, end);
    // A whole number stays a floating-point number, as the json library writes it.
    if (std::find_if(digits, end, [](char ch) { return ch == '.' || ch == 'e' || ch == 'n' || ch == 'i'; }) == end) {
        text += ".0";
    }
}

json Json(std::optional<double> v) {
    // A missing value stays in the object as null, so objects of one kind have the same keys.
    return v ? json(*v) : json(nullptr);
}

std::string Date(std::int64_t ms) {
    // Local time, cut to the minute: the same result shows another hour on a machine in another
    // time zone. The JSON forms of show and export give the raw milliseconds instead.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const auto& s : items) {
        // The separator depends on text being non-empty, so empty items at the front leave no
        // separator behind: "", "a", "b" joined by a comma gives "a,b".
        text += (text.empty() ? "" : separator) + s;
    }
    return text;
}

std::unique_ptr<Library> OpenLibrary(const Parsed& p) {
    const std::string where = p.Has("--library") ? p.Last("--library") : cells::DefaultLibraryFile();
    std::string error;
    const auto location =
        cells::ParseLocation(where, p.Has("--password-file") ? p.Last("--password-file") : std::string(), error);
    // A location that cannot be understood is the user's to correct, while one that is understood
    // but does not open is a library failure; hence the two error types.
    if (!location) {
        throw UsageError("--library: " + error);
    }
    auto library = Library::Open(*location, error);
    if (!library) {
        throw LibraryError(error);
    }
    return library;
}

// Unwraps a library answer or throws its error text. error has to stay a reference: the call that
// makes value fills the same string, and a copy might be taken before that call has run.
template <typename T> T Must(std::optional<T> value, const std::string& error) {
    if (!value) {
        throw LibraryError(error);
    }
    return std::move(*value);
}

// The rules in the library, with what the command line states over them.
cells::Rules RulesOf(Library& library, const Parsed& p) {
    std::string error;
    // The stored rules are the base, and the options below change this copy alone. They go back
    // into the library only through grade --save in Dispatch.
    cells::Rules rules = Must(library.LoadRules(error), error);
    if (p.Has("--a")) {
        rules.bins.aMinPercent = NumberOption(p, "--a", 0, 1000);
    }
    if (p.Has("--b")) {
        rules.bins.bMinPercent = NumberOption(p, "--b", 0, 1000);
    }
    // Checked once both bounds are in place, because a single option meets a stored bound: with a
    // stored A of 95, --b 96 alone is refused.
    if (rules.bins.bMinPercent > rules.bins.aMinPercent) {
        throw UsageError("grade B's lower bound is above grade A's");
    }
    if (p.Has("--ir-limit")) {
        rules.bins.irLimitMohm = NumberOption(p, "--ir-limit", 0, 100000);
    }
    // Comes after --ir-limit, so it wins when both are given.
    if (p.flags.count("--no-ir-limit") != 0) {
        rules.bins.irLimitMohm.reset();
    }
    if (p.Has("--current") != p.Has("--cutoff")) {
        throw UsageError("state the conditions with both --current and --cutoff");
    }
    // The conditions are replaced as a whole. A stored ambient temperature does not carry over:
    // unless --ambient follows, the new conditions hold for whatever ambient.
    if (p.Has("--current")) {
        rules.conditions =
            cells::Conditions{NumberOption(p, "--current", 0, 100), NumberOption(p, "--cutoff", 0, 100), std::nullopt};
    }
    // --ambient by itself is enough when the library already holds conditions; it then changes
    // their temperature and keeps current and cut-off.
    if (p.Has("--ambient")) {
        if (!rules.conditions) {
            throw UsageError("--ambient goes with --current and --cutoff");
        }
        rules.conditions->ambientC = NumberOption(p, "--ambient", -60, 100);
    }
    return rules;
}

struct Graded {
    CellRow row;
    cells::Grade grade;
};

// Which cells a filter keeps: tag=T (all given), grade=A, chemistry=X, maker=X, min-soh=PCT, min-capacity=MAH,
// and never an --exclude'd cell or one with an --exclude-tag.
struct Filter {
    std::vector<std::string> tags;
    // Repeated grades add up, so grade=A with grade=B keeps cells of either, whereas repeated tags
    // must all be present.
    std::set<std::string> grades;
    // These and the two numbers below hold one value, so a repeated key replaces the earlier one.
    std::optional<std::string> chemistry, maker;
    std::optional<double> minSoh, minCapacity;
    std::set<std::string> excluded, excludedTags;

    bool Keeps(const Graded& g) const {
        const Cell& c = g.row.cell;
        const auto has = [&c](const std::string& tag) {
            return std::find(c.tags.begin(), c.tags.end(), tag) != c.tags.end();
        };
        // Exclusion comes first and cannot be undone by a filter that matches. With no tags asked
        // for, all_of over the empty list is true and lets the cell pass.
        if (excluded.count(c.id) != 0 || std::any_of(excludedTags.begin(), excludedTags.end(), has) ||
            !std::all_of(tags.begin(), tags.end(), has)) {
            return false;
        }
        // A cell without a grade has an empty letter, and FilterOf refuses empty values, so a
        // grade filter drops ungraded cells.
        if ((!grades.empty() && grades.count(g.grade.letter) == 0) || (chemistry && c.chemistry != *chemistry) ||
            (maker && c.maker != *maker)) {
            return false;
        }
        // An unknown state of health fails the limit, even a limit of 0. The capacity limit below
        // treats a cell without a result the same way.
        if (minSoh && !(g.grade.sohPercent && *g.grade.sohPercent >= *minSoh)) {
            return false;
        }
        return !minCapacity || (g.row.graded && g.row.graded->capacityMah >= *minCapacity);
    }
};

Filter FilterOf(const Parsed& p) {
    Filter f;
    for (const std::string& item : p.All("--filter")) {
        const auto eq = item.find('=');
        // "tag" and "tag=" are both refused, so no filter value is empty further down. The split
        // is at the first '=': tag=a=b asks for the tag "a=b".
        if (eq == std::string::npos || eq + 1 == item.size()) {
            throw UsageError("--filter takes KEY=VALUE (tag, grade, chemistry, maker, min-soh, min-capacity)");
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        // Empty text needs no test here, as the check above has ruled it out. "80%" is refused
        // because strtod stops at the percent sign. The lambda is called for the numeric keys
        // alone, so words pass for the others.
        const auto number = [&] {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !std::isfinite(v)) {
                throw UsageError("--filter " + key + " takes a number");
            }
            return v;
        };
        if (key == "tag") {
            f.tags.push_back(value);
        } else if (key == "grade") {
            f.grades.insert(value);
        } else if (key == "chemistry") {
            f.chemistry = value;
        } else if (key == "maker") {
            f.maker = value;
        } else if (key == "min-soh") {
            f.minSoh = number();
        } else if (key == "min-capacity") {
            f.minCapacity = number();
        } else {
            throw UsageError("--filter " + key + ": not one of tag, grade, chemistry, maker, min-soh, min-capacity");
        }
    }
    for (const auto& id : p.All("--exclude")) {
        f.excluded.insert(id);
    }
    for (const auto& tag : p.All("--exclude-tag")) {
        f.excludedTags.insert(tag);
    }
    return f;
}

std::vector<Graded> GradedCells(Library& library, const cells::Rules& rules, const Filter& filter) {
    cells::CellQuery query;
    query.conditions = rules.conditions;
    // The query carries one tag, so the first narrows what the library returns, and Keeps checks
    // the full list afterwards.
    if (!filter.tags.empty()) {
        query.tag = filter.tags.front();
    }
    std::string error;
    std::vector<Graded> graded;
    // Must returns the rows by value, so the loop keeps them alive and may move each one into its
    // Graded.
    for (CellRow& row : Must(library.ListCells(query, error), error)) {
        Graded g{std::move(row), {}};
        // A cell with no result to grade keeps a default grade but still goes through the filter,
        // so list can show it and match can count it.
        if (g.row.graded) {
            g.grade = cells::GradeOf(g.row.graded->capacityMah, g.row.cell.ratedMah, g.row.graded->dcirMohm,
                                     g.row.graded->moduleIrMohm, rules.bins);
            // The letter alone is cleared: state of health and resistance stay, as the output
            // shows them even without conditions.
            if (!rules.conditions) {
                g.grade.letter.clear(); // no grade until conditions are stated
            }
        }
        // Filtering waits until the grade is known, because Keeps looks at the letter and the
        // state of health.
        if (filter.Keeps(g)) {
            graded.push_back(std::move(g));
        }
    }
    return graded;
}

json ConditionsJson(const cells::Rules& rules) {
    // null says that no conditions are stated; an ambient_c of null inside the object says that
    // the temperature does not matter.
    if (!rules.conditions) {
        return nullptr;
    }
    return json{{"current_a", rules.conditions->currentA},
                {"cutoff_v", rules.conditions->cutoffV},
                {"ambient_c", Json(rules.conditions->ambientC)}};
}

std::string ConditionsText(const cells::Rules& rules) {
    if (!rules.conditions) {
        return "Conditions: not stated (--current A --cutoff V [--ambient C]); latest result of any kind, no grade";
    }
    // With 1 A, 3 V, no ambient and bounds of 95 and 80 the line reads "Conditions: 1.000 A to
    // 3.00 V, any ambient; A >= 95 %, B >= 80 %, C below".
    std::string text =
        "Conditions: " + Fixed(rules.conditions->currentA, 3) + " A to " + Fixed(rules.conditions->cutoffV, 2) + " V";
    text += rules.conditions->ambientC ? ", ambient " + Fixed(rules.conditions->ambientC, 1) + " °C" : ", any ambient";
    char bins[128];
    std::snprintf(bins, sizeof bins, "; A >= %g %%, B >= %g %%, C below", rules.bins.aMinPercent,
                  rules.bins.bMinPercent);
    text += bins;
    if (rules.bins.irLimitMohm) {
        text += "; IR limit " + Fixed(rules.bins.irLimitMohm, 1) + " mOhm";
    }
    return text;
}

int CellTable(const std::vector<Graded>& cells, const cells::Rules& rules, Format format, std::ostream& out) {
    if (format == Format::kJson) {
        // Written by hand, not through json objects: a library of 100,000 cells is listed in well under a second.
        std::string text = "{\"conditions\":" + ConditionsJson(rules).dump() + ",\"cells\":[";
        bool first = true;
        for (const Graded& g : cells) {
            // The text goes out in pieces of a little over 64 KiB, so memory does not grow with
            // the library. What remains after the last cell is written below the loop.
            if (text.size() > 65536) {
                out << text;
                text.clear();
            }
            const Cell& c = g.row.cell;
            const auto& r = g.row.graded;
            // The comma goes in front of each object but the first, which avoids a trailing comma.
            // Commas, quotes and brackets are part of the literals here, so a new field has to
            // bring its own.
            text += first ? "\n{\"id\":" : ",\n{\"id\":";
            first = false;
            AppendJson(text, c.id);
            text += ",\"chemistry\":";
            AppendJson(text, c.chemistry);
            text += ",\"rated_mah\":";
            AppendJson(text, c.ratedMah);
            text += ",\"maker\":";
            AppendJson(text, c.maker);
            text += ",\"tags\":[";
            for (std::size_t i = 0; i < c.tags.size(); ++i) {
                text += i == 0 ? "" : ",";
                AppendJson(text, c.tags[i]);
            }
            // These are integers and are appended directly; the overload of AppendJson for numbers
            // would turn 3 results into 3.0.
            text += "],\"results\":" + std::to_string(g.row.results) +
                    ",\"results_at_conditions\":" + std::to_string(g.row.atConditions) + ",\"capacity_mah\":";
            AppendJson(text, r ? std::optional<double>(r->capacityMah) : std::nullopt);
            text += ",\"soh_percent\":";
            AppendJson(text, g.grade.sohPercent);
            text += ",\"ir_mohm\":";
            AppendJson(text, g.grade.irMohm);
            text += ",\"ir_source\":";
            if (g.grade.irSource == cells::IrSource::kNone) {
                text += "null";
            } else {
                AppendJson(text, cells::IrSourceWord(g.grade.irSource));
            }
            text += g.grade.irOverLimit ? ",\"ir_over_limit\":true,\"grade\":" : ",\"ir_over_limit\":false,\"grade\":";
            if (g.grade.letter.empty()) {
                text += "null";
            } else {
                AppendJson(text, g.grade.letter);
            }
            text += ",\"result_id\":" + (r ? std::to_string(r->id) : std::string("null"));
            text += ",\"result_end_ms\":" + (r ? std::to_string(r->finishedMs) : std::string("null")) + "}";
        }
        text += "\n]}\n";
        out << text;
        return kExitOk;
    }
    if (format == Format::kCsv) {
        // The header and the row below are matched by position alone, so a column has to be added
        // to both in the same place.
        out << "id,chemistry,rated_mah,maker,tags,results,results_at_conditions,capacity_mah,soh_percent,ir_mohm,"
               "ir_source,grade,result_end\n";
        for (const Graded& g : cells) {
            const Cell& c = g.row.cell;
            const auto& r = g.row.graded;
            // Numbers are tested before Fixed to keep its dash out of the file. The tags share one
            // field, separated by spaces.
            out << cells::CsvField(c.id) << ',' << cells::CsvField(c.chemistry) << ','
                << (c.ratedMah ? Fixed(c.ratedMah, 0) : "") << ',' << cells::CsvField(c.maker) << ','
                << cells::CsvField(Joined(c.tags, " ")) << ',' << g.row.results << ',' << g.row.atConditions << ','
                << (r ? Fixed(r->capacityMah, 1) : "") << ','
                << (g.grade.sohPercent ? Fixed(g.grade.sohPercent, 1) : "") << ','
                << (g.grade.irMohm ? Fixed(g.grade.irMohm, 1) : "") << ',' << cells::IrSourceWord(g.grade.irSource)
                << ',' << g.grade.letter << ',' << (r ? Date(r->finishedMs) : "") << '\n';
        }
        return kExitOk;
    }
    out << ConditionsText(rules) << "\n";
    out << Padded("ID", 20) << Padded("rated", 7) << Padded("mAh", 8) << Padded("SoH %", 7) << Padded("IR mOhm", 12)
        << Padded("grade", 6) << Padded("results", 18) << Padded("tested", 17) << "tags\n";
    for (const Graded& g : cells) {
        const Cell& c = g.row.cell;
        const auto& r = g.row.graded;
        std::string ir = Fixed(g.grade.irMohm, 1);
        // The column names the source of the resistance after the number and adds "!" when it is
        // over the limit.
        if (g.grade.irSource != cells::IrSource::kNone) {
            ir += std::string(" ") + cells::IrSourceWord(g.grade.irSource) + (g.grade.irOverLimit ? "!" : "");
        }
        // The results column tells how many were run under other conditions: a cell with 5
        // results, 3 of them at the stated conditions, shows "5 (2 other)". Without conditions, or
        // when all of them match, it is the bare count.
        out << Padded(c.id, 20) << Padded(Fixed(c.ratedMah, 0), 7) << Padded(r ? Fixed(r->capacityMah, 0) : "-", 8)
            << Padded(Fixed(g.grade.sohPercent, 1), 7) << Padded(ir, 12)
            << Padded(g.grade.letter.empty() ? "-" : g.grade.letter, 6)
            << Padded(std::to_string(g.row.results) +
                          (rules.conditions && g.row.results != g.row.atConditions
                               ? " (" + std::to_string(g.row.results - g.row.atConditions) + " other)"
                               : std::string()),
                      18)
            << Padded(r ? Date(r->finishedMs) : "-", 17) << Joined(c.tags, ",") << "\n";
    }
    out << cells.size() << (cells.size() == 1 ? " cell\n" : " cells\n");
    return kExitOk;
}

int Show(Library& library, const Parsed& p, const cells::Rules& rules, Format format, std::ostream& out) {
    Positionals(p, 1, "show ID");
    std::string error;
    const auto cell = library.GetCell(p.positional[0], error);
    // An empty answer has two meanings: with an error text the library failed, without one the
    // cell is not there.
    if (!cell) {
        if (!error.empty()) {
            throw LibraryError(error);
        }
        throw UsageError("no cell " + p.positional[0] + " in the library");
    }
    const auto results = Must(library.Results(cell->id, error), error);
    // Without stated conditions this is false for each result, which JSON and CSV print as it is;
    // the table tells the two cases apart with a dash.
    const auto atConditions = [&](const cells::Result& r) {
        return rules.conditions && cells::AtConditions({r.currentA, r.cutoffV, r.ambientC}, *rules.conditions);
    };
    if (format == Format::kJson) {
        // Made an array explicitly, so a cell without results prints [] and not null.
        json list = json::array();
        for (const auto& r : results) {
            // Graded one result at a time for its state of health. The letter is not used in this
            // command.
            const auto g = cells::GradeOf(r.capacityMah, cell->ratedMah, r.dcirMohm, r.moduleIrMohm, rules.bins);
            list.push_back({{"result_id", r.id},
                            {"start_ms", r.startMs},
                            {"end_ms", r.finishedMs},
                            {"current_a", Json(r.currentA)},
                            {"cutoff_v", Json(r.cutoffV)},
                            {"ambient_c", Json(r.ambientC)},
                            {"at_conditions", atConditions(r)},
                            {"capacity_mah", r.capacityMah},
                            {"energy_wh", Json(r.energyWh)},
                            {"soh_percent", Json(g.sohPercent)},
                            {"dcir_mohm", Json(r.dcirMohm)},
                            {"module_ir_mohm", Json(r.moduleIrMohm)},
                            {"interrupted", r.interrupted},
                            {"stop_reason", r.stopReason},
                            {"steps", r.stepsJson.empty() ? json(nullptr) : json::parse(r.stepsJson, nullptr, false)},
                            {"data_path", r.dataPath},
                            {"data_sha256", r.dataSha256},
                            {"summary_path", r.summaryPath},
                            {"bench", r.bench},
                            {"module_address", r.moduleAddress ? json(*r.moduleAddress) : json(nullptr)}});
        }
        // The replace handler puts a substitution character where text is not valid UTF-8; the
        // default handler would throw, and RunCells does not catch that exception.
        out << json{{"id", cell->id},
                    {"chemistry", cell->chemistry},
                    {"rated_mah", Json(cell->ratedMah)},
                    {"maker", cell->maker},
                    {"notes", cell->notes},
                    {"tags", cell->tags},
                    {"conditions", ConditionsJson(rules)},
                    {"results", list}}
                   .dump(2, ' ', false, json::error_handler_t::replace)
            << "\n";
        return kExitOk;
    }
    if (format == Format::kCsv) {
        out << "result_id,end,current_a,cutoff_v,ambient_c,at_conditions,capacity_mah,soh_percent,dcir_mohm,"
               "module_ir_mohm,interrupted,stop_reason,data_path\n";
        const auto plain = [](std::optional<double> v, int d) { return v ? Fixed(v, d) : std::string(); };
        for (const auto& r : results) {
            const auto g = cells::GradeOf(r.capacityMah, cell->ratedMah, r.dcirMohm, r.moduleIrMohm, rules.bins);
            out << r.id << ',' << Date(r.finishedMs) << ',' << plain(r.currentA, 3) << ',' << plain(r.cutoffV, 3) << ','
                << plain(r.ambientC, 1) << ',' << (atConditions(r) ? 1 : 0) << ',' << Fixed(r.capacityMah, 1) << ','
                << plain(g.sohPercent, 1) << ',' << plain(r.dcirMohm, 1) << ',' << plain(r.moduleIrMohm, 1) << ','
                << (r.interrupted ? 1 : 0) << ',' << cells::CsvField(r.stopReason) << ',' << cells::CsvField(r.dataPath)
                << '\n';
        }
        return kExitOk;
    }
    out << "Cell " << cell->id << "\n  chemistry " << (cell->chemistry.empty() ? "-" : cell->chemistry) << ", rated "
        << Fixed(cell->ratedMah, 0) << " mAh, maker " << (cell->maker.empty() ? "-" : cell->maker) << "\n  tags "
        << (cell->tags.empty() ? "-" : Joined(cell->tags, ", ")) << "\n";
    if (!cell->notes.empty()) {
        out << "  notes " << cell->notes << "\n";
    }
    out << ConditionsText(rules) << "\n";
    out << Padded("#", 6) << Padded("ended", 17) << Padded("A", 7) << Padded("cut-off", 8) << Padded("ambient", 8)
        << Padded("mAh", 8) << Padded("SoH %", 7) << Padded("DCIR", 7) << Padded("module", 7) << "conditions\n";
    for (const auto& r : results) {
        const auto g = cells::GradeOf(r.capacityMah, cell->ratedMah, r.dcirMohm, r.moduleIrMohm, rules.bins);
        // In the last column interrupted is tested first, so an interrupted run is shown as such
        // even when its conditions match the stated ones.
        out << Padded(std::to_string(r.id), 6) << Padded(Date(r.finishedMs), 17) << Padded(Fixed(r.currentA, 3), 7)
            << Padded(Fixed(r.cutoffV, 2), 8) << Padded(Fixed(r.ambientC, 1), 8) << Padded(Fixed(r.capacityMah, 0), 8)
            << Padded(Fixed(g.sohPercent, 1), 7) << Padded(Fixed(r.dcirMohm, 1), 7)
            << Padded(Fixed(r.moduleIrMohm, 1), 7)
            << (r.interrupted       ? "interrupted"
                : !rules.conditions ? "-"
                : atConditions(r)   ? "stated"
                                    : "other")
            << "\n";
    }
    return kExitOk;
}

int Import(Library& library, const Parsed& p, Format format, std::ostream& out, std::ostream& err) {
    Positionals(p, 1, "import FOLDER [--ambient C]");
    cells::ImportOptions options;
    if (p.Has("--ambient")) {
        options.ambientC = NumberOption(p, "--ambient", -60, 100);
    }
    // The progress text rewrites its line with a carriage return, which would clutter a log file,
    // so it depends on stderr being a terminal.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    std::string error;
    const auto outcome = cells::ImportFolder(
        library, p.positional[0], options,
        [&](int done, int total) {
            // Shown at each fiftieth file and at the end: 120 files give 50, 100 and 120. The last
            // one ends the line, so that later messages start on a fresh one.
            if (terminal && (done % 50 == 0 || done == total)) {
                err << "\rimported " << done << " of " << total << (done == total ? "\n" : "") << std::flush;
            }
        },
        error);
    if (!outcome) {
        throw LibraryError(error);
    }
    // Files that were refused are named one by one but leave the exit status at success; a script
    // has to read the skipped count to notice them.
    for (const auto& refused : outcome->refused) {
        err << "loadctl cells: skipped " << refused << "\n";
    }
    if (format == Format::kJson) {
        out << json{{"added", outcome->added}, {"already_there", outcome->alreadyThere}, {"skipped", outcome->refused}}
                   .dump()
            << "\n";
    } else {
        out << outcome->added << " results added, " << outcome->alreadyThere << " already there, "
            << outcome->refused.size() << " files skipped\n";
    }
    return kExitOk;
}

// One finished test's summary, as a test, a program or a recovery stores it when it ends.
int Store(Library& library, const Parsed& p, Format format, std::ostream& out) {
    Positionals(p, 1, "store FILE.summary.json [--interrupted] [--bench NAME] [--address N] [--ambient C]");
    cells::ImportOptions options;
    if (p.Has("--ambient")) {
        options.ambientC = NumberOption(p, "--ambient", -60, 100);
    }
    options.interrupted = p.flags.count("--interrupted") != 0;
    options.bench = p.Has("--bench") ? p.Last("--bench") : std::string();
    // Without --address the option stays unset, so no number is made up for the module.
    if (p.Has("--address")) {
        options.moduleAddress = static_cast<int>(NumberOption(p, "--address", 1, 247));
    }
    bool added = false;
    std::string error;
    // A true return covers two outcomes, and added tells them apart: storing a summary that is
    // already there succeeds and prints "already there".
    if (!cells::ImportSummaryFile(library, p.positional[0], options, added, error)) {
        throw LibraryError(error);
    }
    if (format == Format::kJson) {
        out << json{{"added", added}}.dump() << "\n";
    } else {
        out << (added ? "stored " : "already there: ") << p.positional[0] << "\n";
    }
    return kExitOk;
}

int Match(Library& library, const Parsed& p, const cells::Rules& rules, Format format, std::ostream& out) {
    if (!p.Has("--series") || !p.Has("--parallel")) {
        throw UsageError("match needs --series S and --parallel P");
    }
    const std::size_t series = CountOption(p, "--series");
    const std::size_t parallel = CountOption(p, "--parallel");
    std::vector<cells::MatchCell> candidates;
    std::size_t untested = 0;
    // Cells without a result at the conditions cannot be matched. They are counted, not dropped
    // silently, so the message for a failed match can mention them.
    for (const Graded& g : GradedCells(library, rules, FilterOf(p))) {
        if (!g.row.graded) {
            ++untested;
            continue;
        }
        // The place in candidates is how a match names its cells: groups and unused hold indexes
        // into this vector, so it must keep its order until the output is done.
        candidates.push_back({g.row.cell.id, g.row.graded->capacityMah, g.grade.irMohm});
    }
    std::string error;
    const auto match = cells::MatchPack(candidates, series, parallel, error);
    // A match that cannot be made is treated as a request to change, with a hint such as "(3 more
    // have no result at the conditions)" when cells were passed over.
    if (!match) {
        throw UsageError(error + (untested != 0
                                      ? " (" + std::to_string(untested) + " more have no result at the conditions)"
                                      : std::string()));
    }
    const auto write = [](const std::string& path, const std::string& text) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
        // Closed before the test, because buffered text may reach the disk only then and a full
        // disk would otherwise go unnoticed. The same test catches a file that did not open.
        file.close();
        if (!file) {
            throw LibraryError("cannot write " + path);
        }
    };
    // The files are written whatever the output format is, and before anything is printed, so a
    // file that cannot be written ends the command without a result on standard output.
    if (p.Has("--csv-file")) {
        write(p.Last("--csv-file"), cells::PackCsv(candidates, *match));
    }
    if (p.Has("--html-file")) {
        write(p.Last("--html-file"), cells::PackHtml(candidates, *match, series, parallel));
    }
    if (format == Format::kCsv) {
        out << cells::PackCsv(candidates, *match);
        return kExitOk;
    }
    if (format == Format::kJson) {
        json groups = json::array();
        for (const auto& g : match->groups) {
            json ids = json::array();
            for (std::size_t i : g.cells) {
                ids.push_back(candidates[i].id);
            }
            groups.push_back({{"cells", ids}, {"capacity_mah", g.capacityMah}, {"ir_mohm", Json(g.irMohm)}});
        }
        // An array from the start, so that a match that uses up the candidates prints [] here.
        json unused = json::array();
        for (std::size_t i : match->unused) {
            unused.push_back(candidates[i].id);
        }
        out << json{{"series", series},
                    {"parallel", parallel},
                    {"conditions", ConditionsJson(rules)},
                    {"mean_group_mah", match->meanGroupMah},
                    {"spread_mah", match->spreadMah},
                    {"spread_percent", match->spreadPercent},
                    {"ir_spread_mohm", Json(match->irSpreadMohm)},
                    {"groups", groups},
                    {"unused", unused}}
                   .dump(2, ' ', false, json::error_handler_t::replace)
            << "\n";
        return kExitOk;
    }
    out << ConditionsText(rules) << "\n";
    for (std::size_t g = 0; g < match->groups.size(); ++g) {
        std::vector<std::string> ids;
        for (std::size_t i : match->groups[g].cells) {
            ids.push_back(candidates[i].id);
        }
        // Groups are numbered from 1 for the reader; the vector counts from 0.
        out << "group " << g + 1 << ": " << Fixed(match->groups[g].capacityMah, 1) << " mAh, "
            << Fixed(match->groups[g].irMohm, 2) << " mOhm: " << Joined(ids, " ") << "\n";
    }
    out << "spread " << Fixed(match->spreadMah, 1) << " mAh (" << Fixed(match->spreadPercent, 3)
        << " % of the mean group, " << Fixed(match->meanGroupMah, 1) << " mAh)";
    if (match->irSpreadMohm) {
        out << ", resistance spread " << Fixed(match->irSpreadMohm, 3) << " mOhm";
    }
    out << "; " << match->unused.size() << " cells left out\n";
    return kExitOk;
}

int Edit(Library& library, const Parsed& p, std::ostream& out) {
    Positionals(p, 1, "edit ID [--chemistry X] [--rated MAH] [--maker X] [--notes X] [--tag T] [--untag T]");
    std::string error;
    Cell cell;
    // Three outcomes: a known cell is loaded and changed, a library error ends the command, and an
    // unknown ID starts a new cell, so edit is also the way to add one.
    if (auto found = library.GetCell(p.positional[0], error)) {
        cell = std::move(*found);
    } else if (!error.empty()) {
        throw LibraryError(error);
    } else {
        cell.id = p.positional[0];
    }
    // Fields whose option is not given keep their stored value. An empty value is taken as typed,
    // so --notes "" clears the notes.
    if (p.Has("--chemistry")) {
        cell.chemistry = p.Last("--chemistry");
    }
    if (p.Has("--rated")) {
        cell.ratedMah = NumberOption(p, "--rated", 1, 1e7);
    }
    if (p.Has("--maker")) {
        cell.maker = p.Last("--maker");
    }
    if (p.Has("--notes")) {
        cell.notes = p.Last("--notes");
    }
    // The set removes duplicates and sorts, so the tags are saved in sorted order whatever order
    // they were typed or stored in.
    std::set<std::string> tags(cell.tags.begin(), cell.tags.end());
    for (const auto& t : p.All("--tag")) {
        if (t.empty()) {
            throw UsageError("--tag: a tag cannot be empty");
        }
        tags.insert(t);
    }
    // Removal runs after the additions, so a tag named in both --tag and --untag ends up removed.
    // Erasing a tag the cell does not have does nothing.
    for (const auto& t : p.All("--untag")) {
        tags.erase(t);
    }
    cell.tags.assign(tags.begin(), tags.end());
    if (!library.SaveCell(cell, error)) {
        throw LibraryError(error);
    }
    out << "cell " << cell.id << " saved\n";
    return kExitOk;
}

int Export(Library& library, Format format, std::ostream& out) {
    std::string error;
    const auto rows = Must(library.ListCells({}, error), error);
    json all = json::array();
    // CSV is the form for everything but --json. Its rows are printed as they are read, whereas
    // JSON is collected in `all` and printed at the end.
    if (format != Format::kJson) {
        out << "cell_id,chemistry,rated_mah,maker,tags,result_id,end,current_a,cutoff_v,ambient_c,capacity_mah,"
               "energy_wh,dcir_mohm,module_ir_mohm,interrupted,stop_reason,data_path,data_sha256,bench,"
               "module_address\n";
    }
    for (const CellRow& row : rows) {
        const Cell& c = row.cell;
        // One query per cell. If one fails, the CSV rows of earlier cells are already out, while
        // JSON has printed nothing yet.
        const auto results = Must(library.Results(c.id, error), error);
        if (format == Format::kJson) {
            json list = json::array();
            for (const auto& r : results) {
                list.push_back({{"result_id", r.id},
                                {"end_ms", r.finishedMs},
                                {"current_a", Json(r.currentA)},
                                {"cutoff_v", Json(r.cutoffV)},
                                {"ambient_c", Json(r.ambientC)},
                                {"capacity_mah", r.capacityMah},
                                {"energy_wh", Json(r.energyWh)},
                                {"dcir_mohm", Json(r.dcirMohm)},
                                {"module_ir_mohm", Json(r.moduleIrMohm)},
                                {"interrupted", r.interrupted},
                                {"stop_reason", r.stopReason},
                                {"data_path", r.dataPath},
                                {"data_sha256", r.dataSha256},
                                {"bench", r.bench},
                                {"module_address", r.moduleAddress ? json(*r.moduleAddress) : json(nullptr)},
                                {"summary", json::parse(r.summaryJson, nullptr, false)}});
            }
            all.push_back({{"id", c.id},
                           {"chemistry", c.chemistry},
                           {"rated_mah", Json(c.ratedMah)},
                           {"maker", c.maker},
                           {"notes", c.notes},
                           {"tags", c.tags},
                           {"results", list}});
            continue;
        }
        // The cell's five columns are built once and repeated in front of each of its results.
        const std::string cellFields = cells::CsvField(c.id) + "," + cells::CsvField(c.chemistry) + "," +
                                       (c.ratedMah ? Fixed(c.ratedMah, 0) : "") + "," + cells::CsvField(c.maker) + "," +
                                       cells::CsvField(Joined(c.tags, " "));
        const auto plain = [](std::optional<double> v, int d) { return v ? Fixed(v, d) : std::string(); };
        // A cell without results still gets a row, so the export does not lose it. The header has
        // fifteen columns after the five in cellFields, so a new result column needs one more
        // comma here.
        if (results.empty()) {
            out << cellFields << ",,,,,,,,,,,,,,,\n";
        }
        for (const auto& r : results) {
            out << cellFields << ',' << r.id << ',' << Date(r.finishedMs) << ',' << plain(r.currentA, 3) << ','
                << plain(r.cutoffV, 3) << ',' << plain(r.ambientC, 1) << ',' << Fixed(r.capacityMah, 1) << ','
                << plain(r.energyWh, 3) << ',' << plain(r.dcirMohm, 1) << ',' << plain(r.moduleIrMohm, 1) << ','
                << (r.interrupted ? 1 : 0) << ',' << cells::CsvField(r.stopReason) << ',' << cells::CsvField(r.dataPath)
                << ',' << r.dataSha256 << ',' << cells::CsvField(r.bench) << ','
                << (r.moduleAddress ? std::to_string(*r.moduleAddress) : "") << '\n';
        }
    }
    if (format == Format::kJson) {
        out << json{{"cells", all}}.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    }
    return kExitOk;
}

int Dispatch(const Parsed& p, std::ostream& out, std::ostream& err) {
    const Format format = p.flags.count("--json") != 0  ? Format::kJson
                          : p.flags.count("--csv") != 0 ? Format::kCsv
                                                        : Format::kTable;
    // Asking for both is refused here; the choice above would otherwise quietly take JSON.
    if (p.flags.count("--json") != 0 && p.flags.count("--csv") != 0) {
        throw UsageError("--json and --csv: choose one");
    }
    // A name is checked here before the library is opened. A new command needs an entry here and a
    // branch below: with the entry alone it would fall through to the backup at the end.
    static const std::set<std::string> kCommands = {"list",   "show",  "import", "grade",  "match",  "edit",
                                                    "rename", "merge", "delete", "export", "backup", "store"};
    if (kCommands.count(p.command) == 0) {
        throw UsageError(p.command.empty() ? "which cells command? (loadctl cells --help)"
                                           : "unknown cells command " + p.command);
    }
    auto library = OpenLibrary(p);
    std::string error;
    if (p.command == "list" || p.command == "grade") {
        // The pointer from c_str stays valid because the temporary string lives until the call
        // returns, and Positionals copies the text if it throws.
        Positionals(p, 0, (p.command + " [--filter KEY=VALUE] [conditions]").c_str());
        const cells::Rules rules = RulesOf(*library, p);
        // What is saved is the stored rules with this command line laid over them, so grade --a 90
        // --save also changes the grades of later list commands, which load the same rules.
        if (p.command == "grade" && p.flags.count("--save") != 0 && !library->SaveRules(rules, error)) {
            throw LibraryError(error);
        }
        return CellTable(GradedCells(*library, rules, FilterOf(p)), rules, format, out);
    }
    if (p.command == "show") {
        // The rules are worked out before Show runs, so a bad --current is reported ahead of a
        // missing or unknown ID.
        return Show(*library, p, RulesOf(*library, p), format, out);
    }
    if (p.command == "import") {
        return Import(*library, p, format, out, err);
    }
    if (p.command == "store") {
        return Store(*library, p, format, out);
    }
    if (p.command == "match") {
        // Checked before Match is called, so a stray word is reported ahead of a missing --series
        // or --parallel.
        Positionals(p, 0, "match --series S --parallel P [--filter KEY=VALUE] [--exclude ID] [--exclude-tag T]");
        return Match(*library, p, RulesOf(*library, p), format, out);
    }
    if (p.command == "edit") {
        return Edit(*library, p, out);
    }
    if (p.command == "rename" || p.command == "merge") {
        // The two commands share the order of their arguments, the cell that goes away first and
        // the one that stays second, and differ in the library call.
        Positionals(p, 2, p.command == "rename" ? "rename OLD NEW" : "merge FROM INTO");
        const bool ok = p.command == "rename" ? library->Rename(p.positional[0], p.positional[1], error)
                                              : library->Merge(p.positional[0], p.positional[1], error);
        if (!ok) {
            throw LibraryError(error);
        }
        out << (p.command == "rename" ? "renamed " : "merged ") << p.positional[0] << " into " << p.positional[1]
            << "\n";
        return kExitOk;
    }
    if (p.command == "delete") {
        Positionals(p, 1, "delete ID");
        if (!library->Delete(p.positional[0], error)) {
            throw LibraryError(error);
        }
        out << "deleted " << p.positional[0] << " and its results\n";
        return kExitOk;
    }
    if (p.command == "export") {
        Positionals(p, 0, "export [--json|--csv]");
        return Export(*library, format, out);
    }
    // What remains is backup: the other names in kCommands have returned above.
    Positionals(p, 1, "backup FILE");
    if (!library->Backup(p.positional[0], error)) {
        throw LibraryError(error);
    }
    out << "backed up to " << p.positional[0] << "\n";
    return kExitOk;
}

} // namespace

// The text is written by hand and reads nothing from the code, so a new command, option or default
// needs its line changed here too.
std::string CellsHelp() {
    return "Usage: loadctl cells COMMAND [OPTIONS]\n"
           "The cell library: every test's result kept against its cell (the test's label is the cell ID),\n"
           "graded against the rated capacity, and matched into packs.\n"
           "\n"
           "Commands:\n"
           "  list                 the cells with their latest result and grade\n"
           "  show ID              one cell and all its results\n"
           "  import FOLDER        the .summary.json files under FOLDER; a file imported twice is there once\n"
           "                       (--ambient C: the room's temperature during those tests)\n"
           "  store FILE           one finished test's .summary.json (--interrupted: a report recovered after a\n"
           "                       crash; --bench NAME, --address N: where it ran)\n"
           "  grade                the grades at the stated conditions; --save keeps conditions and bins\n"
           "  match --series S --parallel P   S groups of P cells, the groups' capacity as equal as can be\n"
           "                       (--csv-file FILE, --html-file FILE: the groups for a spreadsheet, a page to print)\n"
           "  edit ID              --chemistry X --rated MAH --maker X --notes X --tag T --untag T\n"
           "  rename OLD NEW       merge FROM INTO       delete ID\n"
           "  export               every cell and result (CSV, or --json)\n"
           "  backup FILE          a copy of an SQLite library, safe while others write to it\n"
           "\n"
           "Options:\n"
           "  --library FILE|postgresql://USER@HOST[:PORT]/DB[?sslmode=verify-full&...]\n"
           "                       default ~/.local/share/loadpanel/cells.sqlite\n"
           "  --password-file FILE the PostgreSQL password (else libpq's PGPASSFILE or ~/.pgpass)\n"
           "  --current A --cutoff V [--ambient C]   the conditions grades are stated at\n"
           "  --a PCT --b PCT      the grades' lower bounds of state of health (default 95 and 80)\n"
           "  --ir-limit MOHM      a cell above it is graded C (--no-ir-limit: none)\n"
           "  --filter KEY=VALUE   tag, grade, chemistry, maker, min-soh, min-capacity (repeatable)\n"
           "  --exclude ID, --exclude-tag T   cells never taken (repeatable)\n"
           "  --json, --csv        the output as JSON or CSV instead of a table\n"
           "\n"
           "Exit status: 0 success, 2 usage, 8 the library could not be opened, read or written.\n";
}

int RunCells(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        const Parsed p = Parse(arguments);
        // Looked at after Parse, so --help works with or without a command, but an unknown option
        // beside it is still a usage error. The library is not opened for it.
        if (p.flags.count("--help") != 0 || p.command == "help") {
            out << CellsHelp();
            return kExitOk;
        }
        return Dispatch(p, out, err);
    } catch (const UsageError& e) {
        // Exceptions of other types are not caught here and go on to the caller.
        err << "loadctl cells: " << e.what() << "\nTry 'loadctl cells --help'.\n";
        return kExitUsage;
    } catch (const LibraryError& e) {
        err << "loadctl cells: " << e.what() << "\n";
        return kExitLibrary;
    }
}

} // namespace loadpanel::cli
