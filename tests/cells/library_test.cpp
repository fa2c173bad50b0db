// The library on a real SQLite file and on a real PostgreSQL server the test starts: migrations, a newer library
// refused, imports twice, two writers at once, a writer killed mid-way, grades at the stated conditions.
#include "cell_table_query.h"
#include "child_process.h"
#include "importer.h"
#include "library.h"
#include "postgres_server.h"
#include "summary_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using loadpanel::cells::Library;
using loadpanel::cells::Location;

// The test parameter: each TEST_P below runs once for each value, so its expectations have to hold
// on both databases unless it branches on GetParam().
enum class Backend { kSqlite, kPostgres };
void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::kSqlite ? "SQLite" : "PostgreSQL");
}

// One server is shared by the PostgreSQL tests, since starting one for each test would be slow.
// The pointer is empty until SetUp first needs it, and main resets it after the last test.
std::unique_ptr<PostgresServer>& Server() {
    static std::unique_ptr<PostgresServer> server;
    return server;
}

// Each test gets its own temporary folder and its own library address, so the exact counts in the
// tests rely on nothing an earlier test stored.
class LibraryTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer. After
        // the call, pattern holds the name of the folder that was made.
        std::string pattern = (fs::temp_directory_path() / "cells-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        if (GetParam() == Backend::kSqlite) {
            address_ = (folder_ / "library.sqlite").string();
            return;
        }
        // A skip in SetUp keeps the test body from running, but TearDown still runs and removes
        // the folder made above.
        if (!PostgresServer::BinFolder()) {
            GTEST_SKIP() << "PostgreSQL's server (Debian postgresql-15) is not installed: scripts/deps.sh installs it";
        }
        // Started on first use, so a run of the SQLite tests alone needs no PostgreSQL server.
        if (!Server()) {
            Server() = std::make_unique<PostgresServer>();
        }
        address_ = Server()->NewDatabase();
        passwordFile_ = Server()->PasswordFile();
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that can't be removed
        // doesn't fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The address is parsed anew on each call. ASSERT_TRUE can't be used in a function that
    // returns a value, so a bad address is recorded as a failure and an empty Location is
    // returned.
    Location Where() const {
        std::string error;
        auto location = loadpanel::cells::ParseLocation(address_, passwordFile_, error);
        EXPECT_TRUE(location) << error;
        return location.value_or(Location{});
    }
    // A lower schema number makes a library as an older program would have left it. A failed open
    // returns null after recording the error, so callers check the pointer with ASSERT_TRUE before
    // using it.
    std::unique_ptr<Library> Open(int schema = loadpanel::cells::LatestSchema()) {
        std::string error;
        auto library = Library::Open(Where(), error, schema);
        EXPECT_TRUE(library) << error;
        return library;
    }
    // loadctl cells with this library.
    std::vector<std::string> Loadctl(std::vector<std::string> arguments) const {
        // The command line gets the same address as Open(), so the child process and the test work
        // on the same data. An empty passwordFile_ marks SQLite, which takes no password option.
        arguments.insert(arguments.begin(), {LOADCTL_PROGRAM, "cells"});
        arguments.insert(arguments.end(), {"--library", address_});
        if (!passwordFile_.empty()) {
            arguments.insert(arguments.end(), {"--password-file", passwordFile_});
        }
        return arguments;
    }
    // How many results, and how many different ones.
    static std::pair<int, int> Counts(Library& library) {
        // Runs on the library's own connection, found by its name, so the library must still be
        // open. Equal numbers in the pair mean that no result is stored twice.
        QSqlQuery q(QSqlDatabase::database(library.ConnectionName()));
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT result_key) FROM results")));
        EXPECT_TRUE(q.next());
        return {q.value(0).toInt(), q.value(1).toInt()};
    }
    // SQLite lists indexes in sqlite_master and PostgreSQL in pg_indexes, and each may count ones
    // made for keys. The number is therefore only good for comparing one library before and after
    // a change.
    static int Indexes(Library& library) {
        QSqlQuery q(QSqlDatabase::database(library.ConnectionName()));
        EXPECT_TRUE(
            q.exec(library.GetDialect() == loadpanel::cells::Dialect::kSqlite
                       ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'")
                       : QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema()")));
        EXPECT_TRUE(q.next());
        return q.value(0).toInt();
    }
    // A failed ASSERT returns from this function only; the calling test goes on with the failure
    // recorded.
    static void Exec(Library& library, const char* sql) {
        QSqlQuery q(QSqlDatabase::database(library.ConnectionName()));
        ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << sql;
    }
    // `count` summaries, each with its own data file, labels cycling over `cells` cells.
    fs::path Batch(const std::string& name, int count, int cells = 10, int offset = 0) const {
        const fs::path batch = folder_ / name;
        for (int i = 0; i < count; ++i) {
            SummaryFixture f;
            // With 6 files and 3 cells the labels run cell-0, cell-1, cell-2, cell-0, cell-1,
            // cell-2, so each cell gets two results.
            f.label = "cell-" + std::to_string((i + offset) % cells);
            f.capacityMah = 2400 + (i + offset) % 300;
            // One second between files gives every result in a batch its own finishing time.
            f.endMs += (i + offset) * 1000;
            // The number goes into both the file name and the data, so each file makes a result of
            // its own. Calling Batch again with the same name and an overlapping offset writes the
            // shared files again with the same contents, and adds only the new ones.
            WriteSummary(batch, name + "-" + std::to_string(i + offset), f,
                         "time,elapsed_s\nrow," + std::to_string(i + offset) + "\n");
        }
        return batch;
    }

    fs::path folder_;
    // A file path for SQLite, or a server address for PostgreSQL. passwordFile_ stays empty for
    // SQLite.
    std::string address_;
    std::string passwordFile_;
};

TEST_P(LibraryTest, AnEmptyLibraryGetsTheWholeSchema) {
    auto library = Open();
    ASSERT_TRUE(library);
    std::string error;
    EXPECT_EQ(library->SchemaVersion(error), loadpanel::cells::LatestSchema()) << error;
    const auto rules = library->LoadRules(error);
    ASSERT_TRUE(rules) << error;
    // A new library must already hold rules, with the same bounds of 95 and 80 that the default
    // Bins have, and with no test conditions stated.
    EXPECT_EQ(rules->bins.aMinPercent, 95);
    EXPECT_EQ(rules->bins.bMinPercent, 80);
    EXPECT_FALSE(rules->conditions);
    // Opening it again changes nothing.
    library.reset();
    library = Open();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->SchemaVersion(error), loadpanel::cells::LatestSchema());
}

// The library is created one schema step back, filled, closed, and opened again at the latest
// step. That second Open has to run the migration over a table that already holds rows.
TEST_P(LibraryTest, ALibraryOfThePreviousVersionIsBroughtUpWithItsResults) {
    const int previous = loadpanel::cells::LatestSchema() - 1;
    auto old = Open(previous);
    ASSERT_TRUE(old);
    std::string error;
    ASSERT_EQ(old->SchemaVersion(error), previous);
    const int indexesBefore = Indexes(*old);
    const auto outcome = loadpanel::cells::ImportFolder(*old, Batch("old", 5).string(), {}, {}, error);
    ASSERT_TRUE(outcome) << error;
    old.reset();
    auto library = Open();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->SchemaVersion(error), loadpanel::cells::LatestSchema());
    EXPECT_EQ(Counts(*library), std::make_pair(5, 5));
    // This relies on the last migration step adding an index. A newer last step that adds none
    // makes this line fail, and it then needs another sign that the step ran.
    EXPECT_GT(Indexes(*library), indexesBefore); // the newest step's index
    EXPECT_TRUE(library->LoadRules(error)) << error;
}

TEST_P(LibraryTest, ALibraryOfANewerVersionIsRefusedAndLeftAsItIs) {
    {
        // The inner block closes the library before its file is hashed, so that no open connection
        // can still change the file.
        auto library = Open();
        ASSERT_TRUE(library);
        std::string error;
        ASSERT_TRUE(loadpanel::cells::ImportFolder(*library, Batch("b", 3).string(), {}, {}, error)) << error;
        // Raising the stored number by one stands for a library written by a later program; the
        // tables themselves are the ones this program knows.
        Exec(*library, "UPDATE library_schema SET version = version + 1");
    }
    const auto fileHash = [this] {
        QFile file(QString::fromStdString(address_));
        return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                              : QByteArray();
    };
    // Only SQLite has a file to compare. For PostgreSQL the plain query at the end of the test
    // shows that nothing changed.
    const QByteArray before = GetParam() == Backend::kSqlite ? fileHash() : QByteArray();
    std::string error;
    EXPECT_FALSE(Library::Open(Where(), error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    EXPECT_NE(error.find("unchanged"), std::string::npos) << error;
    // The refusal has to hold for a command that would write, too. Two new files are offered, and
    // the count of three further down shows they did not go in. Exit status 8 is also what the
    // backup and wrong password tests expect.
    const auto program = RunProgram(Loadctl({"import", Batch("more", 2, 10, 50).string()}));
    EXPECT_EQ(program.exitStatus, 8) << program.output;
    EXPECT_NE(program.output.find("newer"), std::string::npos) << program.output;
    if (GetParam() == Backend::kSqlite) {
        EXPECT_EQ(fileHash(), before);
    }
    // Still the newer version with its three results, seen through a plain connection.
    Location where = Where();
    // Library::Open refuses this library by now, so the test needs a connection of its own, under
    // a name that no other connection uses.
    const QString name = QStringLiteral("raw-check");
    {
        // The database handle and the query must be destroyed before removeDatabase, or Qt warns
        // that the connection is still in use. The inner block ends their lives in time.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(where.postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (where.postgres) {
            db.setHostName(QString::fromStdString(where.host));
            db.setPort(where.port);
            db.setDatabaseName(QString::fromStdString(where.database));
            db.setUserName(QString::fromStdString(where.user));
            QFile pw(QString::fromStdString(passwordFile_));
            ASSERT_TRUE(pw.open(QIODevice::ReadOnly));
            // readLine keeps the line's end, which would otherwise become part of the password.
            db.setPassword(QString::fromUtf8(pw.readLine().trimmed()));
        } else {
            db.setDatabaseName(QString::fromStdString(where.file));
        }
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Two subqueries in one SELECT give both figures in a single row. The first also fails the
        // query, on PostgreSQL, if library_schema ever holds more than one row.
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT (SELECT version FROM library_schema), (SELECT COUNT(*) FROM results)")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), loadpanel::cells::LatestSchema() + 1);
        EXPECT_EQ(q.value(1).toInt(), 3);
    }
    QSqlDatabase::removeDatabase(name);
}

TEST_P(LibraryTest, ImportingTheSameFilesAgainChangesNothing) {
    auto library = Open();
    ASSERT_TRUE(library);
    // Six files over three labels, so cell-0, cell-1 and cell-2 have two results each.
    const fs::path batch = Batch("batch", 6, 3);
    SummaryFixture loose; // no data file: keyed on the summary
    loose.label = "loose";
    loose.newKeys = true;
    // Written one folder down, so the import must also look into subfolders to reach seven.
    WriteSummary(batch / "sub", "loose", loose);
    std::ofstream(batch / "other.summary.json") << "{\"format\": \"something else\"}";
    std::string error;
    auto first = loadpanel::cells::ImportFolder(*library, batch.string(), {}, {}, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->added, 7);
    // A summary of an unknown format is counted as refused, and the import as a whole still
    // succeeds.
    EXPECT_EQ(first->refused.size(), 1u);
    // The report written again rewrites a summary; its data file still names the same result.
    SummaryFixture rewritten;
    // The new summary differs from the old one in reportMissing, so a key made from the summary's
    // text would add an eighth result here.
    rewritten.label = "cell-0";
    rewritten.capacityMah = 2400;
    rewritten.reportMissing = true;
    WriteSummary(batch, "batch-0", rewritten);
    auto second = loadpanel::cells::ImportFolder(*library, batch.string(), {}, {}, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->added, 0);
    // Six results known by their data files and the loose one known by its summary. The refused
    // file is not among them.
    EXPECT_EQ(second->alreadyThere, 7);
    EXPECT_EQ(Counts(*library), std::make_pair(7, 7));
    // Each label made its cell.
    const auto rows = library->ListCells({}, error);
    ASSERT_TRUE(rows) << error;
    // Three labels from the batch and "loose". The indexes below rely on the list being sorted by
    // id, which puts "loose" last.
    ASSERT_EQ(rows->size(), 4u);
    EXPECT_EQ((*rows)[0].cell.id, "cell-0");
    EXPECT_EQ((*rows)[0].results, 2);
    EXPECT_EQ((*rows)[0].cell.ratedMah.value_or(0), 3000);
    EXPECT_EQ((*rows)[3].cell.id, "loose");
    // And through loadctl, a third time.
    const auto program = RunProgram(Loadctl({"import", batch.string(), "--json"}));
    EXPECT_EQ(program.exitStatus, 0) << program.output;
    EXPECT_NE(program.output.find("\"added\":0"), std::string::npos) << program.output;
}

TEST_P(LibraryTest, TwoWritersAtOnceLoseAndDoubleNothing) {
    // Two processes over two batches that share a third of their files, started together.
    const fs::path a = Batch("shared", 60, 15, 0);
    // The second call adds 40 files to the 60 already there, so the folder holds 100. Both
    // children are given the whole folder, which means that every one of its files is offered
    // twice.
    const fs::path b = Batch("shared", 60, 15, 40); // files 40..99, the same folder: 40..59 in both runs
    (void)a;
    { ASSERT_TRUE(Open()); } // the schema in place, so both race on results, not on the first migration
    ChildProcess first(Loadctl({"import", (folder_ / "shared").string()}));
    ChildProcess second(Loadctl({"import", (folder_ / "shared").string()}));
    // Offset 200 keeps these 40 results apart from the other 100, but the labels still cycle over
    // 15 cells. All three writers therefore add to the same cells, not just to the same table.
    const fs::path c = Batch("third", 40, 15, 200);
    ChildProcess third(Loadctl({"import", c.string()}));
    for (ChildProcess* p : {&first, &second, &third}) {
        // The output is collected first because it is the only explanation when the exit status is
        // not 0.
        const std::string output = p->ReadAll(std::chrono::seconds(120));
        EXPECT_EQ(p->Wait(std::chrono::seconds(30)), 0) << output;
    }
    auto library = Open();
    ASSERT_TRUE(library);
    // 100 results from the shared folder and 40 from the third. A lost write would lower the first
    // number, and a double one would make it larger than the second.
    EXPECT_EQ(Counts(*library), std::make_pair(140, 140));
}

// Unlike the test above, nothing opens the library beforehand, so both processes may find it
// without a schema. Whichever comes second must accept the tables the other made and still import
// its files: 20 and 20 different ones make 40.
TEST_P(LibraryTest, TwoWritersOpeningAnEmptyLibraryBothMigrateIt) {
    ChildProcess first(Loadctl({"import", Batch("one", 20, 5, 0).string()}));
    ChildProcess second(Loadctl({"import", Batch("two", 20, 5, 100).string()}));
    for (ChildProcess* p : {&first, &second}) {
        const std::string output = p->ReadAll(std::chrono::seconds(120));
        EXPECT_EQ(p->Wait(std::chrono::seconds(30)), 0) << output;
    }
    auto library = Open();
    ASSERT_TRUE(library);
    EXPECT_EQ(Counts(*library), std::make_pair(40, 40));
}

TEST_P(LibraryTest, AWriterKilledMidWayLeavesEveryCommittedResult) {
    const fs::path batch = Batch("big", 600, 50);
    auto library = Open();
    ASSERT_TRUE(library);
    ChildProcess writer(Loadctl({"import", batch.string()}));
    int seen = 0;
    // Looks every 5 ms until 50 results are visible, and gives up after 2000 looks, at least 10
    // seconds. The batch of 600 is large so that the writer is still busy at that point.
    for (int i = 0; i < 2000 && seen < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // This is a second connection, which sees only what the writer has committed. The number
        // is therefore a lower bound for what must survive the kill.
        seen = Counts(*library).first;
    }
    // SIGKILL can't be caught, so the writer gets no chance to finish, roll back or close the
    // library.
    writer.Signal(SIGKILL);
    writer.Wait(std::chrono::seconds(10));
    ASSERT_GE(seen, 50) << "the writer committed too little to be killed mid-way";
    // Opening the library anew also checks that what a dead writer leaves behind, such as a lock
    // or an unfinished transaction, doesn't stop the next user.
    library.reset();
    library = Open();
    ASSERT_TRUE(library);
    // The count may exceed the last one seen, because the writer can commit more between that look
    // and the signal.
    const auto [after, distinct] = Counts(*library);
    EXPECT_GE(after, seen); // nothing committed is lost
    EXPECT_EQ(after, distinct);
    EXPECT_LT(after, 600) << "the writer finished before it was killed: the test proves nothing";
    if (GetParam() == Backend::kSqlite) {
        QSqlQuery q(QSqlDatabase::database(library->ConnectionName()));
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")));
        ASSERT_TRUE(q.next());
        // SQLite answers with the single row "ok" when it finds nothing wrong, and with a
        // description of the damage otherwise.
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
    }
    // The rest goes in on a second run, once each.
    const auto program = RunProgram(Loadctl({"import", batch.string()}), std::chrono::seconds(120));
    EXPECT_EQ(program.exitStatus, 0) << program.output;
    EXPECT_EQ(Counts(*library), std::make_pair(600, 600));
}

TEST_P(LibraryTest, AGradeComesFromTheLatestResultAtTheStatedConditions) {
    auto library = Open();
    ASSERT_TRUE(library);
    const fs::path batch = folder_ / "grades";
    // One test run of the same cell. The runs differ in just the values that decide which of them
    // may give the grade.
    struct Run {
        const char* name;
        double capacity, current, cutoff;
        std::int64_t endMs;
        const char* reason;
    };
    // The newest at 1 A / 3 V is 2500 mAh; a newer one at 2 A and a newer interrupted one must not count.
    const Run tests[] = {{"a", 2900, 1.0, 3.0, 1000, "voltage"},
                         {"b", 2500, 1.005, 3.0, 2000, "voltage"},
                         {"c", 2950, 2.0, 3.0, 3000, "voltage"},
                         {"d", 3000, 1.0, 3.0, 4000, "interrupted"},
                         {"e", 2980, 1.0, 2.5, 5000, "voltage"}};
    for (const Run& t : tests) {
        SummaryFixture f;
        f.label = "g1";
        f.capacityMah = t.capacity;
        f.currentA = t.current;
        f.cutoffV = t.cutoff;
        // The small numbers are offsets in milliseconds from one fixed time, so the runs finish in
        // the order a to e.
        f.endMs = 1'800'000'000'000 + t.endMs;
        f.stopReason = t.reason;
        WriteSummary(batch, t.name, f);
    }
    std::string error;
    ASSERT_TRUE(loadpanel::cells::ImportFolder(*library, batch.string(), {25.0}, {}, error)) << error;
    loadpanel::cells::CellQuery query;
    // Runs a and b both match: 1.005 A is within the tolerance around 1 A. Run b finished later,
    // so its 2500 is the figure expected and not the higher 2900 of run a. Run e is the newest of
    // all but stopped at 2.5 V.
    query.conditions = loadpanel::cells::Conditions{1.0, 3.0, 24.0};
    auto rows = library->ListCells(query, error);
    ASSERT_TRUE(rows && rows->size() == 1) << error;
    ASSERT_TRUE((*rows)[0].graded);
    EXPECT_DOUBLE_EQ((*rows)[0].graded->capacityMah, 2500);
    EXPECT_EQ((*rows)[0].results, 5);
    EXPECT_EQ((*rows)[0].atConditions, 2); // the 2 A, the 2.5 V and the interrupted one are the others
    // Conditions nothing was tested at: no result to grade.
    query.conditions = loadpanel::cells::Conditions{1.0, 3.0, 40.0};
    rows = library->ListCells(query, error);
    ASSERT_TRUE(rows) << error;
    // The cell stays in the list when none of its results match; only its graded result is empty.
    EXPECT_FALSE((*rows)[0].graded);
    // loadctl's grade: B (2500 of 3000 = 83 %), the module's register as the IR, the others shown as other.
    auto program = RunProgram(Loadctl({"grade", "--current", "1", "--cutoff", "3", "--json"}));
    ASSERT_EQ(program.exitStatus, 0) << program.output;
    EXPECT_NE(program.output.find("\"grade\":\"B\""), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("\"ir_source\":\"module\""), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("\"results\":5,\"results_at_conditions\":2"), std::string::npos) << program.output;
    program = RunProgram(Loadctl({"grade", "--current", "1", "--cutoff", "3"}));
    // The text output shows all five results and, in brackets, the 5 - 2 = 3 that don't count
    // towards the grade.
    EXPECT_NE(program.output.find("5 (3 other)"), std::string::npos) << program.output;
    program = RunProgram(Loadctl({"show", "g1", "--current", "1", "--cutoff", "3"}));
    ASSERT_EQ(program.exitStatus, 0) << program.output;
    EXPECT_NE(program.output.find("other"), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("interrupted"), std::string::npos) << program.output;
}

// ListCells picks the results and AtConditions states the rule in C++. Were the two to differ at a
// tolerance's edge, a cell would be graded in one place and not in another, so a change to one has
// to be made in the other as well.
TEST_P(LibraryTest, TheQueryAndTheRuleAgreeOnTheConditions) {
    auto library = Open();
    ASSERT_TRUE(library);
    const loadpanel::cells::Conditions stated{1.0, 3.0, 25.0};
    // The values lie close together on both sides of the stated ones, so that a different
    // comparison or rounding shows up. All combinations make 6 x 5 x 4 = 120 results.
    const double currents[] = {0.98, 0.99, 0.995, 1.0, 1.01, 1.011};
    const double cutoffs[] = {2.98, 2.99, 3.0, 3.01, 3.02};
    const double ambients[] = {21.9, 22.0, 28.0, 28.1};
    int n = 0;
    for (double current : currents) {
        for (double cutoff : cutoffs) {
            for (double ambient : ambients) {
                loadpanel::cells::Result r;
                // Each result has a cell to itself, so whether that cell has a graded result tells
                // whether this one result matched.
                r.cellId = "c" + std::to_string(n);
                r.key = "k" + std::to_string(n++);
                r.currentA = current;
                r.cutoffV = cutoff;
                r.ambientC = ambient;
                r.capacityMah = 2000;
                r.stopReason = "voltage";
                r.summaryJson = "{}";
                bool added = false;
                std::string error;
                ASSERT_TRUE(library->AddResult(r, added, error)) << error;
            }
        }
    }
    std::string error;
    const auto rows = library->ListCells({std::nullopt, stated}, error);
    ASSERT_TRUE(rows) << error;
    int matched = 0;
    for (const auto& row : *rows) {
        const auto all = library->Results(row.cell.id, error);
        ASSERT_TRUE(all && all->size() == 1);
        const auto& r = all->front();
        // The rule gets the values as read back from the library, so both sides judge the same
        // stored numbers.
        EXPECT_EQ(row.graded.has_value(), loadpanel::cells::AtConditions({r.currentA, r.cutoffV, r.ambientC}, stated))
            << r.currentA.value_or(0) << " A " << r.cutoffV.value_or(0) << " V " << r.ambientC.value_or(0) << " °C";
        matched += row.graded ? 1 : 0;
    }
    // Without these two checks the test would also pass if nothing matched, or if everything did.
    EXPECT_GT(matched, 0);
    EXPECT_LT(matched, n);
}

// The window's table is one query, on either database: its grade, state of health, IR and tags are what the list
// and GradeOf give, a tag's filter takes only its cells, and cells without a figure sort last both ways.
TEST_P(LibraryTest, TheWindowsTableAgreesWithTheListAndTheRule) {
    auto library = Open();
    ASSERT_TRUE(library);
    std::string error;
    // The same rules are saved in the library and passed to the query and to GradeOf below, so a
    // difference can't come from different bins.
    loadpanel::cells::Rules rules;
    rules.conditions = loadpanel::cells::Conditions{1.0, 3.0, std::nullopt};
    rules.bins.irLimitMohm = 50;
    ASSERT_TRUE(library->SaveRules(rules, error)) << error;
    // The remainders by 2, 3, 4, 5 and 7 mix the cases: cells without a rating, without a result,
    // at other conditions, and with either resistance, both or none. For example, cell 16 has
    // 2407.2 of 2500, or 96 %, but its pulse resistance of 52 is over the limit of 50, so it is a
    // C. Cell 17 has 97.6 % and a module reading of 47, and is an A.
    for (int i = 0; i < 24; ++i) {
        loadpanel::cells::Cell cell;
        cell.id = "t" + std::to_string(i);
        if (i % 5 != 0) {
            cell.ratedMah = 2500;
        }
        // The tags are given out of alphabetical order on purpose: the table's joined text must
        // have them in the same order as the list.
        cell.tags = i % 3 == 0 ? std::vector<std::string>{"z-last", "a-first"} : std::vector<std::string>{"b"};
        ASSERT_TRUE(library->SaveCell(cell, error)) << error;
        if (i % 7 == 6) {
            continue; // untested
        }
        loadpanel::cells::Result r;
        r.cellId = cell.id;
        r.key = "r" + std::to_string(i);
        r.finishedMs = 1'800'000'000'000 + i;
        r.currentA = i % 4 == 3 ? 2.0 : 1.0; // every fourth at other conditions: no grade from it
        r.cutoffV = 3.0;
        r.capacityMah = 1900 + 31.7 * i;
        if (i % 2 == 0) {
            // At i = 14 this is 48, within the limit of 50, and at i = 16 it is 52, over it.
            r.dcirMohm = 20 + 2 * i;
        }
        // Cells 1, 7, 13 and 19 have neither resistance. Of these only cell 1 has a result at the
        // stated conditions, so it covers a grade without any IR.
        r.moduleIrMohm = i % 3 == 1 ? std::optional<double>() : std::optional<double>(30 + i);
        r.stopReason = "voltage";
        r.summaryJson = "{}";
        bool added = false;
        ASSERT_TRUE(library->AddResult(r, added, error)) << error;
    }
    const auto list = library->ListCells({std::nullopt, rules.conditions}, error);
    ASSERT_TRUE(list) << error;
    // Builds and runs the table's query as text with placeholders. The values are bound by
    // position, so CellTableQuery has to list them in the order in which they appear in the SQL.
    const auto run = [&](const loadpanel::cells::CellTableFilter& filter, loadpanel::cells::CellColumn sortBy,
                         bool descending) {
        const auto q = loadpanel::cells::CellTableQuery(filter, rules, sortBy, descending, library->GetDialect());
        QSqlQuery query(QSqlDatabase::database(library->ConnectionName()));
        EXPECT_TRUE(query.prepare(q.sql)) << query.lastError().text().toStdString();
        for (const QVariant& v : q.values) {
            query.addBindValue(v);
        }
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        std::vector<std::vector<QVariant>> rows;
        while (query.next()) {
            std::vector<QVariant> row;
            // kCount stands for the number of columns, and the fixed indexes below follow the
            // order of the query's columns: 0 is the id, 1 the tags, 2 the grade, 4 the state of
            // health, 5 the IR, 6 its source and 8 the number of results. Reordering the columns
            // means changing these too.
            for (int c = 0; c < static_cast<int>(loadpanel::cells::CellColumn::kCount); ++c) {
                row.push_back(query.value(c));
            }
            rows.push_back(row);
        }
        return rows;
    };
    // Sorted by id, as the list is, so that row i is the same cell in both. The ids compare as
    // text, with t10 before t2.
    const auto all = run({}, loadpanel::cells::CellColumn::kId, false);
    ASSERT_EQ(all.size(), list->size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& row = (*list)[i];
        EXPECT_EQ(all[i][0].toString().toStdString(), row.cell.id);
        EXPECT_EQ(all[i][8].toInt(), row.results);
        // The table shows the tags in one column, separated by single spaces.
        EXPECT_EQ(
            all[i][1].toString().toStdString(), row.cell.tags.empty() ? "" : [&] {
                std::string joined;
                for (const auto& t : row.cell.tags) {
                    joined += (joined.empty() ? "" : " ") + t;
                }
                return joined;
            }());
        // A cell with no result at the conditions still has its row, with an empty grade. GradeOf
        // has no capacity to work from, so the remaining checks are skipped.
        if (!row.graded) {
            EXPECT_TRUE(all[i][3].isNull()) << row.cell.id;
            EXPECT_EQ(all[i][2].toString(), "") << row.cell.id;
            continue;
        }
        // GradeOf works out the expected figures from the result the list chose, so this also
        // fails if the query takes another of the cell's results.
        const auto g = loadpanel::cells::GradeOf(row.graded->capacityMah, row.cell.ratedMah, row.graded->dcirMohm,
                                                 row.graded->moduleIrMohm, rules.bins);
        EXPECT_EQ(all[i][2].toString().toStdString(), g.letter) << row.cell.id;
        // A cell without a rated capacity has a result but no state of health. The table must then
        // hold a null and not 0, which would sort as a real figure.
        EXPECT_EQ(all[i][4].isNull(), !g.sohPercent) << row.cell.id;
        if (g.sohPercent) {
            EXPECT_DOUBLE_EQ(all[i][4].toDouble(), *g.sohPercent) << row.cell.id;
        }
        EXPECT_EQ(all[i][5].isNull(), !g.irMohm) << row.cell.id;
        if (g.irMohm) {
            EXPECT_DOUBLE_EQ(all[i][5].toDouble(), *g.irMohm) << row.cell.id;
        }
        EXPECT_EQ(all[i][6].toString().toStdString(), loadpanel::cells::IrSourceWord(g.irSource)) << row.cell.id;
    }
    // By default SQLite sorts nulls as the smallest values and PostgreSQL as the largest, so the
    // query has to place them itself to get the same order in both directions on both databases.
    for (const bool descending : {false, true}) {
        const auto bySoh = run({}, loadpanel::cells::CellColumn::kSoh, descending);
        ASSERT_EQ(bySoh.size(), all.size());
        bool seenNull = false;
        for (std::size_t i = 0; i < bySoh.size(); ++i) {
            // Once a null has been seen the flag stays set, so any later row with a figure fails
            // the next check.
            seenNull = seenNull || bySoh[i][4].isNull();
            EXPECT_TRUE(!seenNull || bySoh[i][4].isNull()) << "a cell without SoH sorted before one with it";
            if (i > 0 && !bySoh[i][4].isNull()) {
                EXPECT_TRUE(descending ? bySoh[i - 1][4].toDouble() >= bySoh[i][4].toDouble()
                                       : bySoh[i - 1][4].toDouble() <= bySoh[i][4].toDouble());
            }
        }
    }
    loadpanel::cells::CellTableFilter tagged;
    tagged.tag = "a-first";
    // Every third of the 24 cells carries this tag, those from 0 to 21, which makes 8. Untested
    // cells count as well.
    EXPECT_EQ(run(tagged, loadpanel::cells::CellColumn::kId, false).size(), 8u);
}

TEST_P(LibraryTest, RenameMergeAndDeleteKeepResultsWithTheirCells) {
    auto library = Open();
    ASSERT_TRUE(library);
    std::string error;
    ASSERT_TRUE(loadpanel::cells::ImportFolder(*library, Batch("b", 6, 3).string(), {}, {}, error)) << error;
    loadpanel::cells::Cell cell = *library->GetCell("cell-0", error);
    // The second tag holds a quote and a piece of SQL. It must be stored as plain text, and the
    // count of two tags after the rename shows that it was.
    cell.tags = {"salvaged", "x'; DROP TABLE cells; --"};
    ASSERT_TRUE(library->SaveCell(cell, error)) << error;
    ASSERT_TRUE(library->Rename("cell-0", "barcode 0042", error)) << error;
    // A name already in use is refused, since renaming onto it would silently join two cells.
    // Merge is the call for that.
    EXPECT_FALSE(library->Rename("cell-1", "barcode 0042", error));
    EXPECT_FALSE(library->Rename("nothing", "new", error));
    auto renamed = library->GetCell("barcode 0042", error);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->tags.size(), 2u);
    EXPECT_EQ(library->Results("barcode 0042", error)->size(), 2u);
    // The first cell goes into the second: the two results of cell-1 join the two already there,
    // and cell-1 itself is gone.
    ASSERT_TRUE(library->Merge("cell-1", "barcode 0042", error)) << error;
    EXPECT_FALSE(library->GetCell("cell-1", error));
    EXPECT_EQ(library->Results("barcode 0042", error)->size(), 4u);
    // The tag set before the rename and the merge must still find the cell that was kept.
    const auto tagged = library->ListCells({std::string("salvaged"), std::nullopt}, error);
    ASSERT_TRUE(tagged && tagged->size() == 1) << error;
    ASSERT_TRUE(library->Delete("barcode 0042", error)) << error;
    EXPECT_FALSE(library->Delete("barcode 0042", error));
    // Deleting a cell deletes its results too: of the six, four went with it and the two of cell-2
    // remain.
    EXPECT_EQ(Counts(*library), std::make_pair(2, 2));
}

TEST_P(LibraryTest, BackupIsALibraryWithEveryResult) {
    auto library = Open();
    ASSERT_TRUE(library);
    std::string error;
    ASSERT_TRUE(loadpanel::cells::ImportFolder(*library, Batch("b", 8, 4).string(), {}, {}, error)) << error;
    const std::string copy = (folder_ / "copy.sqlite").string();
    const auto program = RunProgram(Loadctl({"backup", copy}));
    // The backup command copies only a SQLite library. For PostgreSQL it must refuse and name
    // pg_dump, the server's own tool for this.
    if (GetParam() == Backend::kPostgres) {
        EXPECT_EQ(program.exitStatus, 8) << program.output;
        EXPECT_NE(program.output.find("pg_dump"), std::string::npos) << program.output;
        return;
    }
    ASSERT_EQ(program.exitStatus, 0) << program.output;
    EXPECT_EQ(RunProgram(Loadctl({"backup", copy})).exitStatus, 8); // never over a file
    // A Location with nothing but a file set means SQLite, so the copy is opened like any other
    // library.
    Location where;
    where.file = copy;
    auto restored = Library::Open(where, error);
    ASSERT_TRUE(restored) << error;
    EXPECT_EQ(Counts(*restored), std::make_pair(8, 8));
}

TEST_P(LibraryTest, APackIsMatchedFromTheFilteredCellsWithoutTheExcludedOnes) {
    {
        // The block closes the test's library before loadctl is run on it.
        auto library = Open();
        ASSERT_TRUE(library);
        std::string error;
        ASSERT_TRUE(loadpanel::cells::ImportFolder(*library, Batch("b", 10, 10).string(), {}, {}, error)) << error;
        // Cells 0 to 7 get the tag that is asked for and cells 8 and 9 don't. Leaving out cell-5
        // by name and cell-3 by its second tag makes 8 - 2 = 6, just enough for 2 in series by 3
        // in parallel.
        for (int i = 0; i < 10; ++i) {
            loadpanel::cells::Cell cell = *library->GetCell("cell-" + std::to_string(i), error);
            cell.tags = {i < 8 ? "batch-7" : "other"};
            if (i == 3) {
                cell.tags.push_back("damaged");
            }
            ASSERT_TRUE(library->SaveCell(cell, error)) << error;
        }
    }
    const std::string html = (folder_ / "pack.html").string();
    const std::string csv = (folder_ / "pack.csv").string();
    const auto program = RunProgram(
        Loadctl({"match",    "--series", "2",           "--parallel",  "3",          "--current", "1",
                 "--cutoff", "3",        "--filter",    "tag=batch-7", "--exclude",  "cell-5",    "--exclude-tag",
                 "damaged",  "--json",   "--html-file", html,          "--csv-file", csv}));
    ASSERT_EQ(program.exitStatus, 0) << program.output;
    // The quotes are part of the text searched for, so that only a whole cell id in the JSON is
    // found.
    for (const char* absent : {"\"cell-3\"", "\"cell-5\"", "\"cell-8\"", "\"cell-9\""}) {
        EXPECT_EQ(program.output.find(absent), std::string::npos) << absent << " in " << program.output;
    }
    // With exactly six cells left, the pack has to use every one of them.
    for (const char* present : {"\"cell-0\"", "\"cell-1\"", "\"cell-2\"", "\"cell-4\"", "\"cell-6\"", "\"cell-7\""}) {
        EXPECT_NE(program.output.find(present), std::string::npos) << present << " not in " << program.output;
    }
    EXPECT_NE(program.output.find("\"spread_percent\""), std::string::npos);
    std::ifstream page(html);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(page), {}).find("2S3P pack"), std::string::npos);
    std::ifstream rows(csv);
    const std::string text(std::istreambuf_iterator<char>(rows), {});
    // Seven lines for six cells, which leaves one line besides the cells' own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << text;
    // One cell more than the filter leaves: refused, saying how many there are.
    const auto tooMany =
        RunProgram(Loadctl({"match", "--series", "7", "--parallel", "1", "--current", "1", "--cutoff", "3", "--filter",
                            "tag=batch-7", "--exclude", "cell-5", "--exclude-tag", "damaged"}));
    // A request that can't be met gives exit status 2, unlike the 8 for a library that can't be
    // used.
    EXPECT_EQ(tooMany.exitStatus, 2) << tooMany.output;
    EXPECT_NE(tooMany.output.find("needs 7 cells; 6 match"), std::string::npos) << tooMany.output;
}

TEST_P(LibraryTest, ThePasswordComesFromPgpassfileAndIsNeverShown) {
    if (GetParam() != Backend::kPostgres) {
        GTEST_SKIP() << "a PostgreSQL library's password";
    }
    std::ifstream in(passwordFile_);
    std::string password;
    std::getline(in, password);
    const Location where = Where();
    const std::string pgpass = (folder_ / "pgpass").string();
    // One line in the form libpq reads: host, port, database, user and password, separated by
    // colons. The first four must fit the connection or the line is passed over.
    std::ofstream(pgpass) << where.host << ":" << where.port << ":" << where.database << ":" << where.user << ":"
                          << password << "\n";
    ::chmod(pgpass.c_str(), 0600); // libpq ignores a password file others can read
    // Written out by hand because Loadctl() would add --password-file, and the password then
    // wouldn't have to come from PGPASSFILE.
    const std::vector<std::string> list = {LOADCTL_PROGRAM, "cells", "list", "--json", "--library", address_};
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);
    // The child inherits the variable. It is unset right after, so that the later runs can't get
    // the right password from it.
    const auto withFile = RunProgram(list);
    ::unsetenv("PGPASSFILE");
    EXPECT_EQ(withFile.exitStatus, 0) << withFile.output;
    // A wrong password is refused, and neither password appears in what loadctl says.
    const std::string wrong = (folder_ / "wrong").string();
    std::ofstream(wrong) << "not-the-password-42\n";
    std::vector<std::string> refused = list;
    // The option names a readable file with the wrong password, so it is the server that refuses
    // the login.
    refused.insert(refused.end(), {"--password-file", wrong});
    const auto bad = RunProgram(refused);
    EXPECT_EQ(bad.exitStatus, 8) << bad.output;
    EXPECT_EQ(bad.output.find("not-the-password-42"), std::string::npos) << bad.output;
    EXPECT_EQ(bad.output.find(password), std::string::npos) << bad.output;
    // A password in the address is refused before anything is sent.
    const auto inAddress = RunProgram({LOADCTL_PROGRAM, "cells", "list", "--library",
                                       "postgresql://" + where.user + ":" + password +
                                           "@127.0.0.1:" + std::to_string(where.port) + "/" + where.database});
    // Status 2 and not 8: the address itself is turned down. The message must not repeat it whole,
    // since that would show the password.
    EXPECT_EQ(inAddress.exitStatus, 2) << inAddress.output;
    EXPECT_EQ(inAddress.output.find(password), std::string::npos) << inAddress.output;
}

// The names end up in the test names, so one backend can be chosen with a filter such as *SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, LibraryTest, testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& p) {
                             return p.param == Backend::kSqlite ? "SQLite" : "PostgreSQL";
                         });

} // namespace

// The tests have a main of their own because Qt's SQL drivers need a QCoreApplication, which has
// to exist before the first test opens a library and until the last one has closed it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Ends the shared server while app still exists. Left alone, the static pointer would be
    // destroyed only after main has returned.
    Server().reset();
    return status;
}
