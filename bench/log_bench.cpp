// Recording figures in one run: a full workbook (65533 readings) through WorkbookLog against libxlsxwriter alone
// (both keeping their temp files beside the workbook, as the log does) and against openpyxl's write-only mode,
// the save step with the read-back check against workbook_close alone, the read-back check by itself, the cost of one
// row with and without the sync to disk, and the peak memory of a process recording 65533 rows against an idle one
// (measured with /usr/bin/time -v).
//
//   log_bench [--folder DIR]         all figures; workbooks go to a fresh folder under DIR (default: temp)
//   log_bench --record ROWS DIR      records ROWS rows into DIR and saves (run under /usr/bin/time -v)
//   log_bench --idle DIR             begins and saves an empty log (the baseline for the memory figure)

#include "log_format.h"
#include "workbook_check.h"
#include "workbook_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <xlsxwriter.h>

// POSIX leaves this declaration to the program. Run passes it on, so the spawned processes get
// this one's environment.
extern char** environ;

namespace {

using loadpanel::log::LogRowTexts;
using loadpanel::log::WorkbookLog;
using loadpanel::log::WorkbookLogOptions;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// With the header row this makes 65534 rows in the file, one fewer than kLogRowLimit.
constexpr int kFullWorkbook = loadpanel::log::kLogRowLimit - 2; // readings in one workbook
constexpr int kSyncedRows = 2000;
// An odd number, so that Median has a true middle value.
constexpr int kRepeats = 5;
// A fixed time instead of the current one, so every run writes the same time texts.
constexpr std::time_t kStart = 1767604023;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Sorts its own copy, so the caller's order stays. Takes element size / 2, the third of five;
// `values` must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The texts depend on `i` alone and repeat every 1000 rows, so each writer gets the same data. Row
// 1042 gives n = "42" and with it "12.042V", "0.142Ω" and "42mAh"; the other cells are constant.
LogRowTexts Row(int i) {
    const std::string n = std::to_string(i % 1000);
    return loadpanel::log::MakeLogRowTexts("1.234A", "12.0" + n + "V", "14.80W", "31℃", "0.1" + n + "Ω", n + "mAh",
                                           "4.562Wh", "01", "02", "03");
}

// Two parallel lists: times[i] belongs to texts[i], so both must grow together.
struct Rows {
    std::vector<LogRowTexts> texts;
    std::vector<std::string> times;
};

// Counts from 1, so element 0 carries kStart + 1, the same time WriteThroughLog passes for its
// first row.
Rows MakeRows(int count) {
    Rows rows;
    for (int i = 1; i <= count; ++i) {
        rows.texts.push_back(Row(i));
        rows.times.push_back(loadpanel::log::FormatLogTime(kStart + i));
    }
    return rows;
}

struct Timing {
    double total = 0; // from creating the workbook to the file on disk
    double save = 0;  // the step that writes the file
};

// The same rows written by libxlsxwriter with nothing around it; the texts are ready beforehand.
Timing WriteAlone(const Rows& rows, const std::string& path) {
    // Must live until workbook_close, since the options hold only a pointer to its characters.
    std::string tmp = fs::path(path).parent_path().string();
    const auto start = Clock::now();
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps just the current row in memory and moves finished ones to a
    // temp file, so rows must be written in ascending order, header first.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data();
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    const auto& header = loadpanel::log::LogHeader();
    for (lxw_col_t column = 0; column < header.size(); ++column) {
        worksheet_write_string(sheet, 0, column, header[column].c_str(), nullptr);
    }
    for (std::size_t i = 0; i < rows.texts.size(); ++i) {
        // Row 0 is the header, so reading 0 goes to row 1 and is numbered 1. Column 0 holds the
        // number, column 1 the time, and the cells follow from column 2.
        const auto row = static_cast<lxw_row_t>(i + 1);
        worksheet_write_number(sheet, row, 0, static_cast<double>(i + 1), nullptr);
        worksheet_write_string(sheet, row, 1, rows.times[i].c_str(), nullptr);
        for (std::size_t c = 0; c < rows.texts[i].cells.size(); ++c) {
            worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c + 2), rows.texts[i].cells[c].c_str(), nullptr);
        }
    }
    // From here on only workbook_close is timed, which packs the sheet into the .xlsx file and
    // also frees the workbook.
    const auto written = Clock::now();
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "libxlsxwriter could not write %s\n", path.c_str());
        std::exit(1);
    }
    const auto end = Clock::now();
    return {Seconds(start, end), Seconds(written, end)};
}

struct LogTiming {
    Timing timing;
    std::vector<double> rowSeconds; // each append but the one that saves
    std::string path;
};

// A full workbook through WorkbookLog: its 65533rd reading saves it (and begins the next, which stays empty).
LogTiming WriteThroughLog(const Rows& rows, const std::string& folder, bool sync) {
    WorkbookLogOptions options;
    options.fallbackFolder = folder + "/fallback";
    options.syncEachRow = sync;
    WorkbookLog log(folder, options);
    LogTiming result;
    result.rowSeconds.reserve(rows.texts.size());
    const auto start = Clock::now();
    log.BeginLog(kStart);
    const int count = static_cast<int>(rows.texts.size());
    // Stops one row short so that the last append can be timed by itself. With 65533 rows, 65532
    // land in rowSeconds and the save does not distort their mean or maximum.
    for (int i = 0; i + 1 < count; ++i) {
        const auto before = Clock::now();
        log.AppendLogRow(rows.texts[static_cast<std::size_t>(i)], kStart + i + 1);
        result.rowSeconds.push_back(Seconds(before, Clock::now()));
    }
    const auto beforeLast = Clock::now();
    const std::optional<loadpanel::log::SaveResult> saved = log.AppendLogRow(rows.texts.back(), kStart + count);
    const auto end = Clock::now();
    // Only a full workbook has to save itself on the last append. With fewer rows, such as the
    // 2000 synced ones, `saved` may be empty; `path` is then empty and the save time is merely
    // that of one append.
    if (count == kFullWorkbook && (!saved || !saved->ok())) {
        std::fprintf(stderr, "the full workbook was not saved\n");
        std::exit(1);
    }
    result.timing = {Seconds(start, end), Seconds(beforeLast, end)};
    result.path = saved ? saved->path : std::string();
    // Closes what is still open after the clock has stopped: the empty log that follows a full
    // workbook, or the rows of a shorter run.
    if (log.IsOpen()) {
        log.SaveLog();
    }
    return result;
}

struct Spawned {
    // Stays -1 if the process could not be started, so a test for 0 fails in that case too.
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the process to end and then reads its output from files, so no pipe can fill up and
// block it. Each call overwrites the same two files in `scratch`, so calls sharing a folder must
// not overlap. The first argument has to be a path, as posix_spawn does not search PATH.
Spawned Run(const std::vector<std::string>& argv, const std::string& scratch) {
    const std::string outPath = scratch + "/spawn.out";
    const std::string errPath = scratch + "/spawn.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        // posix_spawn wants non-const pointers but leaves the strings alone. They point into
        // `argv`, which outlives the call.
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    Spawned result;
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        waitpid(pid, &result.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// Takes the number after the label in the report of time -v; atol skips the blank and stops at the
// line end. Returns -1 when the label is absent, for instance because the command did not start.
long PeakKilobytes(const std::string& timeReport) {
    const std::string key = "Maximum resident set size (kbytes):";
    const std::size_t at = timeReport.find(key);
    return at == std::string::npos ? -1 : std::atol(timeReport.c_str() + at + key.size());
}

// Cuts the index down to a whole number: for the 1999 synced samples, 0.99 * 1998 = 1978.02 picks
// element 1978, and a fraction of 1.0 picks the maximum. An empty list is not allowed, as size() -
// 1 would wrap around.
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    return sum / static_cast<double>(values.size());
}

// The process whose memory is measured. It builds each row just before appending it instead of
// using MakeRows, so a prepared list of 65533 rows does not add to the peak. With `idle` it takes
// the same steps without rows, so the difference between the two peaks is the cost of recording.
int RecordOnly(int rows, const std::string& folder, bool idle) {
    WorkbookLogOptions options;
    options.fallbackFolder = folder + "/fallback";
    options.syncEachRow = false;
    WorkbookLog log(folder, options);
    log.BeginLog(kStart);
    for (int i = 1; !idle && i <= rows; ++i) {
        log.AppendLogRow(Row(i), kStart + i);
    }
    if (log.IsOpen()) {
        log.SaveLog();
    }
    return 0;
}

int FullRun(const std::string& base, const std::string& self) {
    std::string pattern = base + "/loadpanel-log-bench-XXXXXX";
    // mkdtemp replaces the X's in `pattern` itself, which is why it needs a writable buffer and
    // why the folder name is taken from it afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    std::printf("Workbooks in %s (%s); %d readings per workbook, median of %d runs\n\n", folder.c_str(),
                "temp files beside the workbooks", kFullWorkbook, kRepeats);
    // Built once, outside all timing, and used by both writers in every run.
    const Rows rows = MakeRows(kFullWorkbook);

    std::vector<double> aloneTotal, aloneSave, logTotal, logSave, logRow, check;
    std::vector<double> allRows;
    std::uintmax_t aloneSize = 0, logSize = 0;
    // Both writers take turns within each run, so a slow spell of the machine is less likely to
    // hit only one of them. Each run's files are deleted before the next begins, which also keeps
    // the disk space needed small.
    for (int run = 0; run < kRepeats; ++run) {
        const std::string alonePath = folder + "/alone.xlsx";
        const Timing alone = WriteAlone(rows, alonePath);
        aloneTotal.push_back(alone.total);
        aloneSave.push_back(alone.save);
        aloneSize = fs::file_size(alonePath);
        fs::remove(alonePath);

        const std::string logFolder = folder + "/log" + std::to_string(run);
        fs::create_directory(logFolder);
        const LogTiming through = WriteThroughLog(rows, logFolder, false);
        logTotal.push_back(through.timing.total);
        logSave.push_back(through.timing.save);
        // One mean per run, whose median is printed later; the single times are also pooled in
        // allRows for p99 and maximum.
        logRow.push_back(Mean(through.rowSeconds));
        allRows.insert(allRows.end(), through.rowSeconds.begin(), through.rowSeconds.end());
        logSize = fs::file_size(through.path);
        const auto beforeCheck = Clock::now();
        // The count includes the header row, hence 65534. The same call serves as the timed
        // read-back check.
        if (loadpanel::log::CountWorkbookRows(through.path) != kFullWorkbook + 1) {
            std::fprintf(stderr, "the saved workbook does not read back whole\n");
            return 1;
        }
        check.push_back(Seconds(beforeCheck, Clock::now()));
        fs::remove_all(logFolder);
    }

    const std::string syncedFolder = folder + "/synced";
    fs::create_directory(syncedFolder);
    const Rows fewRows = MakeRows(kSyncedRows);
    // Too few rows to fill a workbook, so only rowSeconds is used from this result, not its save
    // time or path.
    const LogTiming synced = WriteThroughLog(fewRows, syncedFolder, true);
    fs::remove_all(syncedFolder);

    const std::string pyPath = folder + "/openpyxl.xlsx";
    const Spawned py = Run({"/usr/bin/python3", OPENPYXL_WRITE_SCRIPT, pyPath, std::to_string(kFullWorkbook)}, folder);
    // The raw wait status is 0 only after a normal exit with code 0. The script prints its seconds
    // to standard output; on failure -1 makes the table show its error text instead, and the other
    // figures still appear.
    const double pySeconds = py.status == 0 ? std::atof(py.out.c_str()) : -1;

    const std::string rssFolder = folder + "/rss";
    fs::create_directory(rssFolder);
    // Starts this program afresh under time -v, because the peak of the present process already
    // includes the prepared rows and all earlier runs. The report of time comes on standard error,
    // hence `err` below.
    const Spawned idle = Run({"/usr/bin/time", "-v", self, "--idle", rssFolder}, folder);
    const Spawned record =
        Run({"/usr/bin/time", "-v", self, "--record", std::to_string(kFullWorkbook), rssFolder}, folder);
    const long idleKb = PeakKilobytes(idle.err);
    const long recordKb = PeakKilobytes(record.err);

    const double alone = Median(aloneTotal);
    const double through = Median(logTotal);
    // The targets are only printed next to the figures: a missed one does not change the exit
    // code.
    std::printf("| Figure | Value | Target |\n|---|---|---|\n");
    std::printf("| libxlsxwriter alone, 65533 rows, create to file | %.3f s (close %.3f s) | |\n", alone,
                Median(aloneSave));
    std::printf("| WorkbookLog, 65533 rows, sync off, begin to saved file | %.3f s (save %.3f s) | |\n", through,
                Median(logSave));
    std::printf("| Ratio WorkbookLog / libxlsxwriter alone (whole workbook) | %.2f | <= 1.2 |\n", through / alone);
    // The numerator is the whole last append, so it holds one row and the start of the next log
    // besides the save.
    std::printf("| Ratio of the save step with its read-back check (SaveLog / workbook_close) | %.2f | <= 1.3 |\n",
                Median(logSave) / Median(aloneSave));
    std::printf("| Read-back check alone (unzip and count the rows) | %.3f s | |\n", Median(check));
    // Sizes from the last run; the earlier ones are overwritten.
    std::printf("| Workbook sizes (alone / WorkbookLog) | %ju / %ju bytes | |\n", aloneSize, logSize);
    if (pySeconds > 0) {
        std::printf("| openpyxl write-only, same rows | %.3f s | |\n", pySeconds);
        std::printf("| Ratio openpyxl / WorkbookLog | %.1f | |\n", pySeconds / through);
    } else {
        std::printf("| openpyxl write-only | failed: %s | |\n", py.err.c_str());
    }
    // Times are kept in seconds, so 1e6 turns them into microseconds: 0.00002 s prints as 20.00.
    std::printf("| Append one row, sync off (mean / p99 / max) | %.2f / %.2f / %.1f us | < 50 us |\n",
                Median(logRow) * 1e6, Percentile(allRows, 0.99) * 1e6, Percentile(allRows, 1.0) * 1e6);
    std::printf("| Append one row with fdatasync, %d rows (mean / p99 / max) | %.1f / %.1f / %.1f us | |\n",
                kSyncedRows, Mean(synced.rowSeconds) * 1e6, Percentile(synced.rowSeconds, 0.99) * 1e6,
                Percentile(synced.rowSeconds, 1.0) * 1e6);
    std::printf("| Peak RSS, idle log process / recording 65533 rows | %ld / %ld kB (+%ld kB) | +20 MB at most |\n",
                idleKb, recordKb, recordKb - idleKb);
    fs::remove_all(folder);
    return 0;
}

} // namespace

// --record and --idle are the modes FullRun starts in child processes; they print no figures of
// their own.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--record") {
        return RecordOnly(std::atoi(args[1].c_str()), args[2], false);
    }
    if (args.size() == 2 && args[0] == "--idle") {
        return RecordOnly(0, args[1], true);
    }
    std::string base = fs::temp_directory_path().string();
    if (args.size() == 2 && args[0] == "--folder") {
        base = args[1];
    } else if (!args.empty()) {
        std::fprintf(stderr, "usage: log_bench [--folder DIR] | --record ROWS DIR | --idle DIR\n");
        return 2;
    }
    // The link is resolved here, in this process: passed on as it stands, /proc/self/exe would
    // mean /usr/bin/time once that program looked it up.
    return FullRun(base, fs::canonical("/proc/self/exe").string());
}
