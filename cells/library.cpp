/*
 * Keeps cells, their tags, test results and grading rules in an SQLite or PostgreSQL database,
 * over one named Qt SQL connection per Library. Open checks the schema version, sets up the
 * connection and migrates before it hands the object out. Writing methods share one pattern:
 * Begin, statements through Run, Commit, and Rollback on any failure, so a failed call leaves the
 * stored data as it was. Reads run outside a transaction, except where a writing method looks a
 * cell up within its own. Failures come back as false or an empty optional, with the reason in
 * `error`.
 */
#include "library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>

namespace loadpanel::cells {

namespace {

// Waits this long for another writer to finish before a write gives up.
constexpr int kBusyTimeoutMs = 30000;
// Serialises migrations of one PostgreSQL database between benches opening it at once.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(2026122601)";

// Qt keeps connections in one table by name, and adding a name again replaces the earlier
// connection. The atomic counter gives each Library its own, also when several threads open one at
// once.
QString NewConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("loadpanel-cells-%1").arg(++counter);
}

QVariant Text(const std::string& s) {
    return QVariant(QString::fromStdString(s));
}
// An absent value becomes a null variant that still carries its type, which is bound as SQL NULL.
QVariant Number(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}
QVariant Whole(const std::optional<int>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<int>());
}
std::optional<double> OptionalNumber(const QVariant& v) {
    if (v.isNull()) {
        return std::nullopt;
    }
    return v.toDouble();
}
std::string String(const QVariant& v) {
    return v.toString().toStdString();
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A prepared statement with its values bound in order, run; false with the database's reason in `error`.
bool Run(QSqlQuery& query, const QString& sql, const std::vector<QVariant>& values, std::string& error) {
    // Without values, run as it is: PostgreSQL prepares no BEGIN, COMMIT or CREATE.
    if (values.empty()) {
        if (!query.exec(sql)) {
            error = query.lastError().text().toStdString();
            return false;
        }
        return true;
    }
    // Values are bound by position, so the list must follow the order of the placeholders in the
    // text.
    if (!query.prepare(sql)) {
        error = query.lastError().text().toStdString();
        return false;
    }
    for (const QVariant& v : values) {
        query.addBindValue(v);
    }
    if (!query.exec()) {
        error = query.lastError().text().toStdString();
        return false;
    }
    return true;
}

// For statements whose rows and affected count nobody needs: the query ends with the call. Callers
// that need either pass their own query to the other overload.
bool Run(const QSqlDatabase& db, const QString& sql, const std::vector<QVariant>& values, std::string& error) {
    QSqlQuery query(db);
    return Run(query, sql, values, error);
}

// ResultOf reads these by position, so a column added or moved here must be moved there too. The
// last one, summary_json at offset 21, is read by Results itself.
const char* kResultColumns =
    "r.id, r.cell_id, r.result_key, r.start_ms, r.finished_ms, r.current_a, r.cutoff_v, r.ambient_c, r.capacity_mah, "
    "r.energy_wh, r.dcir_mohm, r.module_ir_mohm, r.interrupted, r.stop_reason, r.steps_json, r.data_path, "
    "r.data_sha256, r.summary_path, r.summary_sha256, r.bench, r.module_address, r.summary_json";

// `first` is the position of r.id in the row, so the columns may also follow others in a wider
// query. The summary's text is not filled in here, nor the rated capacity, which belongs to the
// cell.
Result ResultOf(const QSqlQuery& q, int first) {
    Result r;
    r.id = q.value(first).toLongLong();
    r.cellId = String(q.value(first + 1));
    r.key = String(q.value(first + 2));
    r.startMs = q.value(first + 3).toLongLong();
    r.finishedMs = q.value(first + 4).toLongLong();
    r.currentA = OptionalNumber(q.value(first + 5));
    r.cutoffV = OptionalNumber(q.value(first + 6));
    r.ambientC = OptionalNumber(q.value(first + 7));
    r.capacityMah = q.value(first + 8).toDouble();
    r.energyWh = OptionalNumber(q.value(first + 9));
    r.dcirMohm = OptionalNumber(q.value(first + 10));
    r.moduleIrMohm = OptionalNumber(q.value(first + 11));
    r.interrupted = q.value(first + 12).toInt() != 0;
    r.stopReason = String(q.value(first + 13));
    r.stepsJson = String(q.value(first + 14));
    r.dataPath = String(q.value(first + 15));
    r.dataSha256 = String(q.value(first + 16));
    r.summaryPath = String(q.value(first + 17));
    r.summarySha256 = String(q.value(first + 18));
    r.bench = String(q.value(first + 19));
    if (!q.value(first + 20).isNull()) {
        r.moduleAddress = q.value(first + 20).toInt();
    }
    return r;
}

// Takes the first line only and trims it, so the newline an editor adds does not become part of
// the password. An empty file gives an empty password; only a file that cannot be opened is an
// error.
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string& error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read the password file " + path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    QByteArray line = file.readLine().trimmed();
    return line.toStdString();
}

// Runs a statement again while another connection holds the lock: the change into WAL mode does not wait through
// the busy timeout as other statements do.
bool RunWaiting(const QSqlDatabase& db, const QString& sql, std::string& error, QString* firstValue = nullptr) {
    // The steady clock keeps the wait the same length when the system time is changed. The
    // deadline is looked at only after a failed attempt, so the statement runs at least once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        QSqlQuery q(db);
        if (q.exec(sql)) {
            if (firstValue != nullptr) {
                *firstValue = q.next() ? q.value(0).toString() : QString();
            }
            return true;
        }
        // The driver gives SQLite's numeric result code as text. Any code but these two is a
        // lasting failure and ends the wait at once.
        const QString code = q.lastError().nativeErrorCode();
        const bool busy = code == QLatin1String("5") || code == QLatin1String("6"); // SQLITE_BUSY, SQLITE_LOCKED
        if (!busy || std::chrono::steady_clock::now() > deadline) {
            error = q.lastError().text().toStdString();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// WAL: readers never block the writer, and a writer killed mid-way leaves every committed result. The mode is kept
// in the file, so only the first opening changes it.
bool UseWal(const QSqlDatabase& db, std::string& error) {
    // Asking for the mode first spares a file already in WAL mode the change and the lock it
    // needs.
    QString mode;
    if (!RunWaiting(db, QStringLiteral("PRAGMA journal_mode"), error, &mode)) {
        return false;
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0 &&
        !RunWaiting(db, QStringLiteral("PRAGMA journal_mode=WAL"), error)) {
        return false;
    }
    // These two settings belong to the connection, not to the file, so they are made at every
    // opening. SQLite leaves foreign keys off by default; without them the cascades that Rename
    // and Delete rely on would not happen.
    return RunWaiting(db, QStringLiteral("PRAGMA synchronous=FULL"), error) &&
           RunWaiting(db, QStringLiteral("PRAGMA foreign_keys=ON"), error);
}

} // namespace

Library::Library(QString connection, Dialect dialect) : connection_(std::move(connection)), dialect_(dialect) {}

Library::~Library() {
    // The false asks for the connection as it is, without opening it if it is closed. Qt wants no
    // handle or query left in use when a connection is removed, which is why the methods take
    // their handles as locals instead of keeping one in the object.
    QSqlDatabase::database(connection_, false).close();
    QSqlDatabase::removeDatabase(connection_);
}

// `schemaTo` is the version to bring the library up to. A library already at or above it is opened
// as it is, as long as LatestSchema covers its version.
std::unique_ptr<Library> Library::Open(const Location& location, std::string& error, int schemaTo) {
    const QString driver = location.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        error = location.postgres ? "Qt SQL's PostgreSQL driver is not installed (Debian: libqt6sql6-psql)"
                                  : "Qt SQL's SQLite driver is not installed (Debian: libqt6sql6-sqlite)";
        return nullptr;
    }
    const QString name = NewConnectionName();
    // Made before `db`, so that on an early return `db` is destroyed first and the destructor then
    // removes a connection without open handles.
    std::unique_ptr<Library> library(new Library(name, location.postgres ? Dialect::kPostgres : Dialect::kSqlite));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (location.postgres) {
        db.setHostName(QString::fromStdString(location.host));
        db.setPort(location.port);
        db.setDatabaseName(QString::fromStdString(location.database));
        db.setUserName(QString::fromStdString(location.user));
        if (!location.passwordFile.empty()) {
            const auto password = ReadPasswordFile(location.passwordFile, error);
            if (!password) {
                return nullptr;
            }
            db.setPassword(QString::fromStdString(*password));
        }
        // Qt takes driver options as one text, "key=value" pairs joined by semicolons.
        QStringList options;
        for (const auto& [key, value] : location.options) {
            options << QString::fromStdString(key + "=" + value);
        }
        db.setConnectOptions(options.join(QLatin1Char(';')));
    } else {
        // SQLite creates a missing file but not a missing folder, so the folder is made first.
        const QFileInfo info(QString::fromStdString(location.file));
        if (!info.absoluteDir().exists() && !QDir().mkpath(info.absolutePath())) {
            error = "cannot make the folder " + info.absolutePath().toStdString();
            return nullptr;
        }
        db.setDatabaseName(info.absoluteFilePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    }
    if (!db.open()) {
        error = "cannot open the library " + LocationText(location) + ": " + db.lastError().text().toStdString();
        return nullptr;
    }
    // Its version first, before anything may change the file.
    const auto version = library->SchemaVersion(error);
    if (!version) {
        error = "cannot open the library " + LocationText(location) + ": " + error;
        return nullptr;
    }
    if (*version > LatestSchema()) {
        error = "the library " + LocationText(location) + " is of a newer loadpanel (schema " +
                std::to_string(*version) + "; this one knows up to " + std::to_string(LatestSchema()) +
                "); it is left unchanged: use a newer loadctl";
        return nullptr;
    }
    // Must come before Migrate: SQLite cannot change into WAL mode inside a transaction.
    if (!location.postgres && !UseWal(db, error)) {
        error = "cannot open the library " + LocationText(location) + ": " + error;
        return nullptr;
    }
    // A new, empty database has version 0, so it is built by the same steps that bring an old one
    // up to date.
    if (*version < schemaTo && !library->Migrate(schemaTo, error)) {
        error = "cannot bring the library " + LocationText(location) + " up to date: " + error;
        return nullptr;
    }
    return library;
}

// Tells three cases apart: 0 for a database without tables, the recorded number for a cell
// library, and an error for a database that has tables but no library_schema. The last case keeps
// Open from migrating some other program's database when given the wrong path or name.
std::optional<int> Library::SchemaVersion(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    const QString tables = dialect_ == Dialect::kSqlite
                               ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
                               : QStringLiteral("SELECT table_name FROM information_schema.tables "
                                                "WHERE table_schema = current_schema()");
    if (!Run(q, tables, {}, error)) {
        return std::nullopt;
    }
    bool any = false;
    bool ours = false;
    while (q.next()) {
        any = true;
        ours = ours || q.value(0).toString() == QLatin1String("library_schema");
    }
    if (!ours) {
        if (any) {
            error = "it is a database, but not a cell library";
            return std::nullopt;
        }
        return 0;
    }
    if (!Run(q, QStringLiteral("SELECT version FROM library_schema"), {}, error)) {
        return std::nullopt;
    }
    // The table without its row is an error, not version 0; otherwise the first migration would
    // run over tables that exist.
    if (!q.next()) {
        error = "its schema version is missing";
        return std::nullopt;
    }
    return q.value(0).toInt();
}

bool Library::Begin(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // IMMEDIATE: the write lock at the start, so a second writer waits (busy timeout) instead of failing halfway.
    return Run(db, dialect_ == Dialect::kSqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), {},
               error);
}

bool Library::Commit(std::string& error) {
    return Run(QSqlDatabase::database(connection_, false), QStringLiteral("COMMIT"), {}, error);
}

// Its own failure is dropped, so the caller's `error` keeps the reason for rolling back. It is
// also called after a failed COMMIT, which can leave the transaction open and would then make the
// next Begin fail.
void Library::Rollback() {
    std::string ignored;
    Run(QSqlDatabase::database(connection_, false), QStringLiteral("ROLLBACK"), {}, ignored);
}

// All versions are brought in within one transaction. Both databases can roll back table changes,
// so a failed step leaves the schema and its recorded version as they were.
bool Library::Migrate(int schemaTo, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    // A plain BEGIN locks nothing in PostgreSQL, so a second bench waits here instead. The lock
    // goes with the end of the transaction, by commit or rollback.
    if (dialect_ == Dialect::kPostgres && !Run(db, QString::fromLatin1(kMigrationLock), {}, error)) {
        Rollback();
        return false;
    }
    // Again inside the transaction: another program may have migrated it meanwhile.
    const auto version = SchemaVersion(error);
    if (!version) {
        Rollback();
        return false;
    }
    // One version at a time: from 1 to 3 it runs the steps of 2, records 2, then does the same for
    // 3. When another program has already done the work the loop is empty and the commit changes
    // nothing.
    for (int to = *version + 1; to <= schemaTo; ++to) {
        for (const std::string& step : MigrationSteps(to, dialect_)) {
            if (!Run(db, QString::fromStdString(step), {}, error)) {
                Rollback();
                return false;
            }
        }
        // An UPDATE changes only a row that exists, so the steps of the first version must insert
        // it.
        if (!Run(db, QStringLiteral("UPDATE library_schema SET version = ?"), {to}, error)) {
            Rollback();
            return false;
        }
    }
    return Commit(error);
}

// Stores a result and, where needed, its cell. A true return with `added` false means the key was
// in the library already and the stored result was left alone.
bool Library::AddResult(const Result& r, bool& added, std::string& error) {
    added = false;
    if (r.cellId.empty()) {
        error = "the result has no cell ID (the test's label)";
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    // The cell goes in first, as the result's row refers to it. A cell already there keeps all its
    // fields, so the result's rated capacity counts only for a new one.
    const bool ok = Run(
        db,
        QStringLiteral("INSERT INTO cells (id, rated_mah, created_ms) VALUES (?, ?, ?) ON CONFLICT (id) DO NOTHING"),
        {Text(r.cellId), Number(r.ratedMah), QVariant(qint64(NowMs()))}, error);
    QSqlQuery insert(db);
    if (!ok ||
        !Run(insert,
             QStringLiteral(
                 "INSERT INTO results (cell_id, result_key, start_ms, finished_ms, current_a, cutoff_v, ambient_c, "
                 "capacity_mah, energy_wh, dcir_mohm, module_ir_mohm, interrupted, stop_reason, summary_json, "
                 "steps_json, data_path, data_sha256, summary_path, summary_sha256, bench, module_address) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (result_key) DO NOTHING"),
             {Text(r.cellId),        Text(r.key),         QVariant(qint64(r.startMs)), QVariant(qint64(r.finishedMs)),
              Number(r.currentA),    Number(r.cutoffV),   Number(r.ambientC),          QVariant(r.capacityMah),
              Number(r.energyWh),    Number(r.dcirMohm),  Number(r.moduleIrMohm),      QVariant(r.interrupted ? 1 : 0),
              Text(r.stopReason),    Text(r.summaryJson), Text(r.stepsJson),           Text(r.dataPath),
              Text(r.dataSha256),    Text(r.summaryPath), Text(r.summarySha256),       Text(r.bench),
              Whole(r.moduleAddress)},
             error)) {
        Rollback();
        return false;
    }
    // One row when stored, none when the key was there. It has to be read before finish gives the
    // statement up.
    added = insert.numRowsAffected() == 1;
    // Releases the statement, so that nothing is still active on the connection when the
    // transaction commits.
    insert.finish();
    if (!Commit(error)) {
        // A result that was not committed must not be reported as added.
        Rollback();
        added = false;
        return false;
    }
    return true;
}

// Lists every cell, or those with the tag, each with its latest complete result at the conditions.
// Two queries do it, one for the cells and one for all their tags, joined here by ID, so the
// number of queries does not grow with the library.
std::optional<std::vector<CellRow>> Library::ListCells(const CellQuery& query, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // Filled twice, once for the pick and once for the count: with an ambient temperature stated
    // that is six values each, twelve in all.
    std::vector<double> conditionValues;
    QString pick = QStringLiteral("SELECT r.id FROM results r WHERE r.cell_id = c.id AND r.interrupted = 0");
    if (query.conditions) {
        pick += QStringLiteral(" AND ") + QString::fromStdString(ConditionsSql(*query.conditions, conditionValues));
    }
    // Uses the same tests as the pick, so it is 0 exactly when the pick finds nothing.
    const QString count =
        QStringLiteral("(SELECT COUNT(*) FROM results r WHERE r.cell_id = c.id AND r.interrupted = 0") +
        (query.conditions
             ? QStringLiteral(" AND ") + QString::fromStdString(ConditionsSql(*query.conditions, conditionValues))
             : QString()) +
        QStringLiteral(")");
    pick += QStringLiteral(" ORDER BY r.finished_ms DESC, r.id DESC LIMIT 1");
    const QString tagFilter =
        query.tag ? QStringLiteral(" WHERE c.id IN (SELECT cell_id FROM cell_tags WHERE tag = ?)") : QString();
    const QString sql =
        QStringLiteral("SELECT c.id, c.chemistry, c.rated_mah, c.maker, c.notes, c.created_ms, "
                       "(SELECT COUNT(*) FROM results n WHERE n.cell_id = c.id), g.id, g.finished_ms, g.current_a, "
                       "g.cutoff_v, g.ambient_c, g.capacity_mah, g.dcir_mohm, g.module_ir_mohm, %3 "
                       "FROM cells c LEFT JOIN results g ON g.id = (%1)%2 ORDER BY c.id")
            .arg(pick, tagFilter, count);
    std::vector<QVariant> values;
    // The count's and the pick's placeholders take the same values, in the same order.
    for (double v : conditionValues) {
        values.emplace_back(v);
    }
    // The tag's placeholder stands in the WHERE at the end of the statement, so its value comes
    // after those of the conditions.
    if (query.tag) {
        values.push_back(Text(*query.tag));
    }
    QSqlQuery q(db);
    // Rows are read once from first to last, so the driver need not keep those already passed.
    q.setForwardOnly(true);
    if (!Run(q, sql, values, error)) {
        return std::nullopt;
    }
    std::vector<CellRow> rows;
    std::unordered_map<std::string, std::size_t> byId;
    rows.reserve(1024);
    while (q.next()) {
        CellRow row;
        row.cell.id = String(q.value(0));
        row.cell.chemistry = String(q.value(1));
        row.cell.ratedMah = OptionalNumber(q.value(2));
        row.cell.maker = String(q.value(3));
        row.cell.notes = String(q.value(4));
        row.cell.createdMs = q.value(5).toLongLong();
        row.results = q.value(6).toInt();
        row.atConditions = q.value(15).toInt();
        // No joined result leaves `graded` empty, even when the cell has results that were
        // interrupted or ran at other conditions.
        if (!q.value(7).isNull()) {
            ResultFigures r;
            r.id = q.value(7).toLongLong();
            r.finishedMs = q.value(8).toLongLong();
            r.currentA = OptionalNumber(q.value(9));
            r.cutoffV = OptionalNumber(q.value(10));
            r.ambientC = OptionalNumber(q.value(11));
            r.capacityMah = q.value(12).toDouble();
            r.dcirMohm = OptionalNumber(q.value(13));
            r.moduleIrMohm = OptionalNumber(q.value(14));
            row.graded = std::move(r);
        }
        // Keeps positions rather than pointers, as the vector may move its rows while it grows. It
        // comes before the push, while size() is still the index the row will get.
        byId.emplace(row.cell.id, rows.size());
        rows.push_back(std::move(row));
    }
    QSqlQuery tags(db);
    tags.setForwardOnly(true);
    const QString tagSql =
        query.tag ? QStringLiteral("SELECT t.cell_id, t.tag FROM cell_tags t WHERE t.cell_id IN "
                                   "(SELECT cell_id FROM cell_tags WHERE tag = ?) ORDER BY t.cell_id, t.tag")
                  : QStringLiteral("SELECT t.cell_id, t.tag FROM cell_tags t ORDER BY t.cell_id, t.tag");
    if (!Run(tags, tagSql, query.tag ? std::vector<QVariant>{Text(*query.tag)} : std::vector<QVariant>{}, error)) {
        return std::nullopt;
    }
    while (tags.next()) {
        const auto it = byId.find(String(tags.value(0)));
        // The two queries share no transaction, so another connection may have added or tagged a
        // cell between them. Tags of a cell that is not in the list are passed over.
        if (it != byId.end()) {
            rows[it->second].cell.tags.push_back(String(tags.value(1)));
        }
    }
    return rows;
}

std::optional<Cell> Library::GetCell(const std::string& id, std::string& error) {
    // Cleared first, so that an empty return with an empty `error` means no such cell, and one
    // with a text means the query failed. Merge relies on the difference.
    error.clear();
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("SELECT id, chemistry, rated_mah, maker, notes, created_ms FROM cells WHERE id = ?"),
             {Text(id)}, error) ||
        !q.next()) {
        return std::nullopt;
    }
    Cell cell;
    cell.id = String(q.value(0));
    cell.chemistry = String(q.value(1));
    cell.ratedMah = OptionalNumber(q.value(2));
    cell.maker = String(q.value(3));
    cell.notes = String(q.value(4));
    cell.createdMs = q.value(5).toLongLong();
    QSqlQuery tags(db);
    if (!Run(tags, QStringLiteral("SELECT tag FROM cell_tags WHERE cell_id = ? ORDER BY tag"), {Text(id)}, error)) {
        return std::nullopt;
    }
    while (tags.next()) {
        cell.tags.push_back(String(tags.value(0)));
    }
    return cell;
}

// All results of a cell, oldest first, interrupted ones included. A cell that is not in the
// library gives an empty list, not an error.
std::optional<std::vector<Result>> Library::Results(const std::string& cellId, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!Run(q,
             QStringLiteral("SELECT %1 FROM results r WHERE r.cell_id = ? ORDER BY r.finished_ms, r.id")
                 .arg(QLatin1String(kResultColumns)),
             {Text(cellId)}, error)) {
        return std::nullopt;
    }
    std::vector<Result> results;
    while (q.next()) {
        results.push_back(ResultOf(q, 0));
        results.back().summaryJson = String(q.value(21));
    }
    return results;
}

// Makes the cell or overwrites it: the given fields and tags replace the stored ones as a whole,
// so a caller changing one field should start from GetCell.
bool Library::SaveCell(const Cell& cell, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    // The update part leaves created_ms out, so an existing cell keeps its creation time whatever
    // the caller passes; for a new one, 0 means now. The old tags are all deleted, which is how a
    // tag missing from the list disappears.
    bool ok = Run(db,
                  QStringLiteral("INSERT INTO cells (id, chemistry, rated_mah, maker, notes, created_ms) "
                                 "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET chemistry = "
                                 "excluded.chemistry, rated_mah = excluded.rated_mah, maker = excluded.maker, "
                                 "notes = excluded.notes"),
                  {Text(cell.id), Text(cell.chemistry), Number(cell.ratedMah), Text(cell.maker), Text(cell.notes),
                   QVariant(qint64(cell.createdMs != 0 ? cell.createdMs : NowMs()))},
                  error) &&
              Run(db, QStringLiteral("DELETE FROM cell_tags WHERE cell_id = ?"), {Text(cell.id)}, error);
    for (const std::string& tag : cell.tags) {
        // After the first failure no further statement runs, so `error` keeps the first reason. A
        // tag given twice is stored once.
        ok = ok && Run(db,
                       QStringLiteral("INSERT INTO cell_tags (cell_id, tag) VALUES (?, ?) "
                                      "ON CONFLICT (cell_id, tag) DO NOTHING"),
                       {Text(cell.id), Text(tag)}, error);
    }
    if (!ok || !Commit(error)) {
        Rollback();
        return false;
    }
    return true;
}

bool Library::Rename(const std::string& from, const std::string& to, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    QSqlQuery q(db);
    std::string ignored;
    // Looked up inside the transaction, on the same connection. With SQLite the write lock is
    // already held, so no other program can add the new name before the update. Renaming a cell to
    // its own name ends here as well.
    if (GetCell(to, ignored)) {
        Rollback();
        error = "a cell " + to + " is already there; merge the two instead";
        return false;
    }
    // Results and tags follow through ON UPDATE CASCADE.
    if (!Run(q, QStringLiteral("UPDATE cells SET id = ? WHERE id = ?"), {Text(to), Text(from)}, error)) {
        Rollback();
        return false;
    }
    // The update succeeds without touching a row when the old ID is unknown, so only the count
    // shows it.
    if (q.numRowsAffected() != 1) {
        Rollback();
        error = "no cell " + from + " in the library";
        return false;
    }
    q.finish();
    if (!Commit(error)) {
        Rollback();
        return false;
    }
    return true;
}

// Moves the results and tags of `from` to `into`, then deletes `from`. The remaining cell keeps
// its own chemistry, rating, maker and notes; those of `from` are lost.
bool Library::Merge(const std::string& from, const std::string& into, std::string& error) {
    if (from == into) {
        error = "a cell cannot be merged into itself";
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    std::string lookup;
    if (!GetCell(from, lookup) || !GetCell(into, lookup)) {
        Rollback();
        // An empty text means that a cell was not found, any other that the lookup itself failed.
        error = lookup.empty() ? "both cells must be in the library" : lookup;
        return false;
    }
    // The order matters: deleting the cell first would take its results and tags with it. Tags are
    // united, so a, b merged into b, c leaves a, b, c.
    const bool ok =
        Run(db, QStringLiteral("UPDATE results SET cell_id = ? WHERE cell_id = ?"), {Text(into), Text(from)}, error) &&
        Run(db,
            QStringLiteral("INSERT INTO cell_tags (cell_id, tag) SELECT ?, tag FROM cell_tags WHERE cell_id = ? "
                           "ON CONFLICT (cell_id, tag) DO NOTHING"),
            {Text(into), Text(from)}, error) &&
        Run(db, QStringLiteral("DELETE FROM cells WHERE id = ?"), {Text(from)}, error);
    if (!ok || !Commit(error)) {
        Rollback();
        return false;
    }
    return true;
}

bool Library::Delete(const std::string& id, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    QSqlQuery q(db);
    // Its results and tags go with it (ON DELETE CASCADE).
    if (!Run(q, QStringLiteral("DELETE FROM cells WHERE id = ?"), {Text(id)}, error)) {
        Rollback();
        return false;
    }
    // Counts the cell's own row only; rows removed by the cascade are not part of the number.
    const bool found = q.numRowsAffected() == 1;
    q.finish();
    if (!found) {
        Rollback();
        error = "no cell " + id + " in the library";
        return false;
    }
    if (!Commit(error)) {
        Rollback();
        return false;
    }
    return true;
}

// Reads the rules as name and value pairs. A name that is missing or NULL leaves the default bin
// edge in force, or means no resistance limit.
std::optional<Rules> Library::LoadRules(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    if (!Run(q, QStringLiteral("SELECT name, value FROM grading_rules"), {}, error)) {
        return std::nullopt;
    }
    std::map<std::string, std::optional<double>> values;
    while (q.next()) {
        values[String(q.value(0))] = OptionalNumber(q.value(1));
    }
    const auto get = [&values](const char* name) {
        const auto it = values.find(name);
        return it == values.end() ? std::nullopt : it->second;
    };
    Rules rules;
    rules.bins.aMinPercent = get("a_min_percent").value_or(rules.bins.aMinPercent);
    rules.bins.bMinPercent = get("b_min_percent").value_or(rules.bins.bMinPercent);
    rules.bins.irLimitMohm = get("ir_limit_mohm");
    // Conditions count only with both current and cut-off voltage; with one of them missing, none
    // are stated. The ambient temperature may be absent by itself.
    if (get("current_a") && get("cutoff_v")) {
        rules.conditions = Conditions{*get("current_a"), *get("cutoff_v"), get("ambient_c")};
    }
    return rules;
}

bool Library::SaveRules(const Rules& rules, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!Begin(error)) {
        return false;
    }
    // Unset rules are written as NULL rather than left out. Otherwise a limit or conditions saved
    // earlier would stay in the table and come back with the next LoadRules.
    const std::vector<std::pair<const char*, std::optional<double>>> values = {
        {"a_min_percent", rules.bins.aMinPercent},
        {"b_min_percent", rules.bins.bMinPercent},
        {"ir_limit_mohm", rules.bins.irLimitMohm},
        {"current_a", rules.conditions ? std::optional<double>(rules.conditions->currentA) : std::nullopt},
        {"cutoff_v", rules.conditions ? std::optional<double>(rules.conditions->cutoffV) : std::nullopt},
        {"ambient_c", rules.conditions ? rules.conditions->ambientC : std::nullopt},
    };
    for (const auto& [name, value] : values) {
        if (!Run(db,
                 QStringLiteral("INSERT INTO grading_rules (name, value) VALUES (?, ?) "
                                "ON CONFLICT (name) DO UPDATE SET value = excluded.value"),
                 {QVariant(QString::fromLatin1(name)), Number(value)}, error)) {
            Rollback();
            return false;
        }
    }
    if (!Commit(error)) {
        Rollback();
        return false;
    }
    return true;
}

// Copies a library in use to a new file with SQLite's online backup. The destination must not
// exist yet, because a failed copy is deleted from that path at the end.
bool Library::Backup(const std::string& destination, std::string& error) {
    if (dialect_ != Dialect::kSqlite) {
        error = "a PostgreSQL library is backed up with pg_dump (see the guide)";
        return false;
    }
    if (QFileInfo::exists(QString::fromStdString(destination))) {
        error = destination + " is already there; name a new file";
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QVariant handle = db.driver()->handle();
    // The variant's content is cast without a check of its own, so the type name is compared
    // first.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        error = "the SQLite driver gave no handle for a backup";
        return false;
    }
    sqlite3* source = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3* target = nullptr;
    // SQLite usually gives a handle even when opening fails. It carries the error message and must
    // be closed like any other; closing a null handle does nothing.
    if (sqlite3_open(destination.c_str(), &target) != SQLITE_OK) {
        error = "cannot make " + destination + ": " + (target ? sqlite3_errmsg(target) : "out of memory");
        sqlite3_close(target);
        return false;
    }
    // Errors of the backup are recorded on the target's connection, which is why the message below
    // is read from there.
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    int rc = SQLITE_OK;
    if (backup != nullptr) {
        // In steps, so writers get the database between them; a step they lock out is tried again.
        do {
            // Copies up to 256 pages, 1 MiB at a page size of 4096 bytes. SQLITE_OK means more
            // pages remain and SQLITE_DONE that all are copied. A write by another connection in
            // between makes the copy start over, so the result is one consistent state.
            rc = sqlite3_backup_step(backup, 256);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        // Needed after a failure too: it frees the backup object and ends the target's
        // transaction.
        sqlite3_backup_finish(backup);
    }
    const bool ok = backup != nullptr && rc == SQLITE_DONE && sqlite3_errcode(target) == SQLITE_OK;
    if (!ok) {
        error = std::string("the backup failed: ") + sqlite3_errmsg(target);
    }
    // Only after the message was copied, since its text belongs to the handle, and before the
    // partial file is removed.
    sqlite3_close(target);
    if (!ok) {
        QFile::remove(QString::fromStdString(destination));
    }
    return ok;
}

} // namespace loadpanel::cells
