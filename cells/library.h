#pragma once
// The cell library in its database (an SQLite file, or a PostgreSQL database for benches that share one), through
// Qt SQL: one API for both, and a model for the window's table later. Every value from outside is a bound value.

#include "grading.h"
#include "location.h"
#include "records.h"
#include "schema.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace loadpanel::cells {

struct Rules {
    Bins bins;
    std::optional<Conditions> conditions; // none: no grade until they are stated
};

// A cell with what its grade comes from: its latest complete result at the stated conditions (any conditions when
// none are stated), and how many results it has in all.
struct ResultFigures {
    std::int64_t id = 0;
    std::int64_t finishedMs = 0;
    std::optional<double> currentA, cutoffV, ambientC;
    double capacityMah = 0.0;
    std::optional<double> dcirMohm, moduleIrMohm;
};
struct CellRow {
    Cell cell;
    int results = 0;
    int atConditions = 0; // complete results at the stated conditions; the rest are shown, never graded
    std::optional<ResultFigures> graded;
};

struct CellQuery {
    std::optional<std::string> tag; // cells holding it, found through its index
    std::optional<Conditions> conditions;
};

class Library {
public:
    // Opens it, bringing its schema up to `schemaTo` (the newest unless a test asks for an older one). A library
    // from a newer program, or a database that is not a library, is refused and left as it is.
    static std::unique_ptr<Library> Open(const Location& location, std::string& error, int schemaTo = LatestSchema());
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    Dialect GetDialect() const { return dialect_; }
    // Qt SQL's name for the open connection, for a model (QSqlQueryModel) over the library.
    const QString& ConnectionName() const { return connection_; }
    std::optional<int> SchemaVersion(std::string& error);

    // Stores a result against its cell, creating the cell when it is new; `added` false when the result was there.
    bool AddResult(const Result& result, bool& added, std::string& error);

    std::optional<std::vector<CellRow>> ListCells(const CellQuery& query, std::string& error);
    // Nothing with `error` empty: no such cell.
    std::optional<Cell> GetCell(const std::string& id, std::string& error);
    std::optional<std::vector<Result>> Results(const std::string& cellId, std::string& error);

    // Writes the cell's fields (adding it when it is new) and its tags as given.
    bool SaveCell(const Cell& cell, std::string& error);
    bool Rename(const std::string& from, const std::string& to, std::string& error);
    // Moves every result and tag of `from` to `into`, then removes `from`.
    bool Merge(const std::string& from, const std::string& into, std::string& error);
    bool Delete(const std::string& id, std::string& error);

    std::optional<Rules> LoadRules(std::string& error);
    bool SaveRules(const Rules& rules, std::string& error);

    // A consistent copy of an SQLite library taken while others write to it (SQLite's online backup).
    bool Backup(const std::string& destination, std::string& error);

private:
    Library(QString connection, Dialect dialect);
    bool Begin(std::string& error);
    bool Commit(std::string& error);
    void Rollback();
    bool Migrate(int schemaTo, std::string& error);

    QString connection_;
    Dialect dialect_;
};

} // namespace loadpanel::cells
