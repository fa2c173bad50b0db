/*
 * Keeps the library's database schema as a list of numbered steps and hands out the SQL of one
 * step at a time, in the dialect asked for. Nothing is executed here: the caller runs the steps in
 * ascending order. Step 1 records version 0, and no statement here raises it, so keeping that
 * number current is also left to the caller.
 */
#include "schema.h"

#include <stdexcept>

namespace loadpanel::cells {

namespace {

// Replaces only the first placeholder, so a statement can have one such column. In SQLite the type
// must be exactly INTEGER for the key to number itself; PostgreSQL takes its numbers from the
// sequence that BIGSERIAL creates.
std::string Dialected(std::string statement, Dialect dialect) {
    const std::string key = "%SERIAL%";
    const auto at = statement.find(key);
    if (at != std::string::npos) {
        statement.replace(at, key.size(),
                          dialect == Dialect::kSqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY");
    }
    return statement;
}

// Never edit a step that has shipped: add the next one.
const std::vector<std::vector<std::string>> kSteps = {
    // 1: cells, their tags, their results.
    {
        "CREATE TABLE library_schema (version INTEGER NOT NULL)",
        "INSERT INTO library_schema (version) VALUES (0)",
        "CREATE TABLE cells (id TEXT PRIMARY KEY, chemistry TEXT NOT NULL DEFAULT '', rated_mah DOUBLE PRECISION, "
        "maker TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', created_ms BIGINT NOT NULL)",
        "CREATE TABLE cell_tags (cell_id TEXT NOT NULL REFERENCES cells (id) ON UPDATE CASCADE ON DELETE CASCADE, "
        "tag TEXT NOT NULL, PRIMARY KEY (cell_id, tag))",
        "CREATE TABLE results (id %SERIAL%, "
        "cell_id TEXT NOT NULL REFERENCES cells (id) ON UPDATE CASCADE ON DELETE CASCADE, "
        "result_key TEXT NOT NULL UNIQUE, start_ms BIGINT NOT NULL, finished_ms BIGINT NOT NULL, "
        "current_a DOUBLE PRECISION, cutoff_v DOUBLE PRECISION, ambient_c DOUBLE PRECISION, "
        "capacity_mah DOUBLE PRECISION NOT NULL, energy_wh DOUBLE PRECISION, dcir_mohm DOUBLE PRECISION, "
        "module_ir_mohm DOUBLE PRECISION, interrupted INTEGER NOT NULL DEFAULT 0, stop_reason TEXT NOT NULL, "
        "summary_json TEXT NOT NULL, steps_json TEXT NOT NULL DEFAULT '', data_path TEXT NOT NULL DEFAULT '', "
        "data_sha256 TEXT NOT NULL DEFAULT '', summary_path TEXT NOT NULL DEFAULT '', "
        "summary_sha256 TEXT NOT NULL DEFAULT '', bench TEXT NOT NULL DEFAULT '', module_address INTEGER)",
        "CREATE INDEX results_by_cell ON results (cell_id, finished_ms)",
    },
    // 2: the grading rules, and tags found fast.
    {
        "CREATE TABLE grading_rules (name TEXT PRIMARY KEY, value DOUBLE PRECISION)",
        "INSERT INTO grading_rules (name, value) VALUES ('a_min_percent', 95)",
        "INSERT INTO grading_rules (name, value) VALUES ('b_min_percent', 80)",
        "CREATE INDEX cell_tags_by_tag ON cell_tags (tag, cell_id)",
    },
    // 3: a cell's results at given conditions found and counted from the index alone.
    {
        "CREATE INDEX results_by_cell_conditions ON results "
        "(cell_id, interrupted, current_a, cutoff_v, ambient_c, finished_ms)",
    },
};

} // namespace

// The version is the number of steps, so appending a step raises it without any other change.
int LatestSchema() {
    return static_cast<int>(kSteps.size());
}

// Gives the statements of that one step, not of those before it: going from version 1 to 3 takes a
// call for 2 and then one for 3. The list is built at program start, so do not call this from
// another file's static initializer.
std::vector<std::string> MigrationSteps(int to, Dialect dialect) {
    // Versions count from 1 and the list from 0. Zero must be refused before the cast, where −1
    // would turn into a huge index.
    if (to < 1 || to > LatestSchema()) {
        throw std::out_of_range("no schema migration to version " + std::to_string(to));
    }
    std::vector<std::string> steps;
    // The order within a step matters too: cell_tags and results refer to cells, which has to
    // exist first.
    for (const std::string& s : kSteps[static_cast<std::size_t>(to - 1)]) {
        steps.push_back(Dialected(s, dialect));
    }
    return steps;
}

} // namespace loadpanel::cells
