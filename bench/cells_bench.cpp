// The cell library's speed: `loadctl cells list --json` over 100,000 cells and 1,000,000 results with their grades,
// a list of one tag's 1,000 cells, and the pack matcher on 200 and 2,000 cells.
//   cells_bench [FOLDER]   (the library is made there once and kept: FOLDER/cells-bench.sqlite)
#include "library.h"
#include "matcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// With ten results each this makes the 1,000,000 results the benchmark is named for.
constexpr int kCells = 100'000;
constexpr int kResultsPerCell = 10;
constexpr int kTagEvery = 100; // 1,000 cells tagged "batch-7"

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The library is opened through its own class first, then the rows are written with plain SQL over
// the same connection, and the rules go back through the class. False means that the opening or
// the saving of the rules failed.
bool Fill(const std::string& file) {
    loadpanel::cells::Location where;
    where.file = file;
    std::string error;
    auto library = loadpanel::cells::Library::Open(where, error);
    if (!library) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(library->ConnectionName());
    QSqlQuery q(db);
    // One transaction holds all 1,200,000 inserts (100,000 cells, as many tags, 1,000,000
    // results). Without it SQLite would commit each row by itself, and the fill would take far
    // longer.
    q.exec(QStringLiteral("BEGIN"));
    // A fixed seed, so that libraries filled by the same build hold the same capacities.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> capacity(2000, 3000);
    // Each statement is prepared once and run many times. The values are bound by position, so the
    // addBindValue calls below must keep the order of the question marks.
    QSqlQuery cell(db), tag(db), result(db);
    cell.prepare(QStringLiteral("INSERT INTO cells (id, chemistry, rated_mah, maker, created_ms) VALUES (?, 'li-ion', "
                                "3000, 'maker', 0)"));
    tag.prepare(QStringLiteral("INSERT INTO cell_tags (cell_id, tag) VALUES (?, ?)"));
    result.prepare(QStringLiteral(
        "INSERT INTO results (cell_id, result_key, start_ms, finished_ms, current_a, cutoff_v, capacity_mah, "
        "module_ir_mohm, stop_reason, summary_json) VALUES (?, ?, 0, ?, ?, 3.0, ?, 40, 'voltage', '{}')"));
    for (int c = 0; c < kCells; ++c) {
        // Six digits with leading zeros: cell 42 becomes "cell-000042". The largest, 99999, still
        // fits, so the order of the ids as text is also their order by number.
        const QString id = QStringLiteral("cell-%1").arg(c, 6, 10, QLatin1Char('0'));
        cell.addBindValue(id);
        cell.exec();
        tag.addBindValue(id);
        // c % 7 gives 0 to 6, so the other cells can never get "batch-7" and its count stays at
        // 1,000. Cell 100 gets "batch-7", cell 101 gets "batch-3".
        tag.addBindValue(c % kTagEvery == 0 ? QStringLiteral("batch-7") : QStringLiteral("batch-%1").arg(c % 7));
        tag.exec();
        for (int r = 0; r < kResultsPerCell; ++r) {
            result.addBindValue(id);
            result.addBindValue(QStringLiteral("%1-%2").arg(id).arg(r));
            // The results of one cell finish a day apart (86,400,000 ms), so its ten span nine
            // days.
            result.addBindValue(qint64(1'800'000'000'000LL + r * 86'400'000LL));
            result.addBindValue(r % 3 == 0 ? 2.0 : 1.0); // every third at other conditions
            result.addBindValue(capacity(random));
            result.exec();
        }
    }
    q.exec(QStringLiteral("COMMIT"));
    loadpanel::cells::Rules rules;
    // The 1.0 and 3.0 are the current and cut-off written above for r = 1, 2, 4, 5, 7 and 8, so
    // six of a cell's ten results carry them and four do not.
    rules.conditions = loadpanel::cells::Conditions{1.0, 3.0, std::nullopt};
    return library->SaveRules(rules, error);
}

// The wall time of loadctl with its output into /dev/null.
double RunMs(const std::vector<std::string>& arguments) {
    // The clock starts before the fork and stops after the wait, so the figure includes the making
    // of the process, its start and its exit.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // Only standard output is redirected; what loadctl writes to standard error still reaches
        // the terminal.
        dup2(null, 1);
        std::vector<char*> argv;
        for (const auto& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        // execv needs a null pointer at the end of the list. It does not search PATH, so the first
        // argument has to be a path to the program.
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers copied
        // from the parent, which could otherwise be written twice; 127 makes the parent report the
        // failure.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, so WIFEXITED is asked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "loadctl failed\n");
    }
    return Ms(Clock::now() - start);
}

void Median(const char* what, std::vector<std::string> arguments) {
    std::vector<double> times;
    RunMs(arguments); // warm the page cache
    for (int i = 0; i < 7; ++i) {
        times.push_back(RunMs(arguments));
    }
    std::sort(times.begin(), times.end());
    // Index 3 is the middle of seven sorted times; it has to change with the number of rounds
    // above.
    std::printf("%-52s median %8.1f ms  min %8.1f  max %8.1f\n", what, times[3], times.front(), times.back());
}

// The candidates are drawn before the clock starts, and from a fixed seed, so that only MatchPack
// is timed and runs can be compared.
void Matcher(std::size_t cells, std::size_t series, std::size_t parallel) {
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> capacity(2400, 2700);
    std::uniform_real_distribution<double> ir(18, 45);
    std::vector<loadpanel::cells::MatchCell> candidates;
    for (std::size_t i = 0; i < cells; ++i) {
        candidates.push_back({"c" + std::to_string(i), capacity(random), ir(random)});
    }
    std::string error;
    const auto start = Clock::now();
    const auto match = loadpanel::cells::MatchPack(candidates, series, parallel, error);
    const double ms = Ms(Clock::now() - start);
    std::printf("matcher %5zu cells into %zuS%zuP: %8.1f ms, spread %.3f mAh (%.5f %% of %.0f mAh), IR spread %.4f "
                "mOhm\n",
                cells, series, parallel, ms, match->spreadMah, match->spreadPercent, match->meanGroupMah,
                match->irSpreadMohm.value_or(0));
}

} // namespace

int main(int argc, char** argv) {
    // Qt's SQL drivers are plugins, and loading them needs an application object.
    QCoreApplication app(argc, argv);
    const std::string folder = argc > 1 ? argv[1] : ".";
    const std::string file = folder + "/cells-bench.sqlite";
    // Only the file's existence is checked. After a change to Fill or its constants the old file
    // must be deleted, or the old rows are measured again.
    if (!QFileInfo::exists(QString::fromStdString(file))) {
        const auto start = Clock::now();
        if (!Fill(file)) {
            return 1;
        }
        std::printf("made %s: %d cells, %d results in %.1f s\n", file.c_str(), kCells, kCells * kResultsPerCell,
                    Ms(Clock::now() - start) / 1000.0);
    }
    Median("cells list --json (100,000 cells, graded)",
           {LOADCTL_PROGRAM, "cells", "list", "--json", "--library", file});
    Median("cells list --json --filter tag=batch-7 (1,000 cells)",
           {LOADCTL_PROGRAM, "cells", "list", "--json", "--filter", "tag=batch-7", "--library", file});
    // The baseline: what remains of the two times above after taking this off is the work on the
    // library.
    Median("cells --help (the program's own start)", {LOADCTL_PROGRAM, "cells", "--help"});
    // 10 x 20 needs all 200 cells, so only their grouping is open; with 2,000 cells the same pack
    // also leaves a choice of cells. 20 x 100 again uses all 2,000.
    Matcher(200, 10, 20);
    Matcher(2000, 10, 20);
    Matcher(2000, 20, 100);
    return 0;
}
