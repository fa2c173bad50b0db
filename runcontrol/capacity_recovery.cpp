/*
 * Finds tests in a folder that lack a summary or a report and rebuilds them from their files.
 * FindRunsToFinish joins both kinds into one list, and RecoverRunToFinish sends each entry to
 * RecoverRun or RecoverReport. Both paths meet in RecoverRun, which takes the lock, checks the
 * settings, reads the data and summarizes it again; RecoverReport then puts back what the stored
 * summary knows better. The lock on the settings file keeps a test still running elsewhere out of
 * the lists. Failures come back as false with a text in error.
 */
#include "capacity_recovery.h"

#include "data_file.h"
#include "data_file_reader.h"
#include "new_file.h"
#include "program_file.h"
#include "program_summary.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace loadpanel::runcontrol {

namespace {

// A translated text with its one argument, for the std::string errors of the plain libraries.
std::string Filled(const QString& text, const std::string& argument) {
    return text.arg(QString::fromStdString(argument)).toStdString();
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size is compared first because the subtraction is unsigned: a text of 3 and a suffix of
    // 8 characters would wrap to a huge position, and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A program's run: its program file beside the settings. Cut short, it ends where the data file's last step
// mark says, interrupted.
bool RecoverProgram(RecoveredRun& test, std::string& error) {
    const std::string path = ProgramFileFor(test.files);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // No program file means a plain capacity test, which is a success with nothing to add.
        return true;
    }
    std::string text;
    std::vector<capacity::ProgramProblem> problems;
    std::optional<capacity::Program> program;
    if (capacity::ReadSmallFile(path, text, error)) {
        program = capacity::ReadProgramJson(text, problems);
    }
    if (!program) {
        // A file that was read but not understood gives its first problem; one that could not be
        // read leaves problems empty, and the read error is shown.
        error = Filled(QCoreApplication::translate("loadpanel::runcontrol", "程序文件无法读取：%1"),
                       problems.empty() ? error : capacity::ProblemText(problems.front()));
        return false;
    }
    capacity::ProgramResults results;
    results.program = std::move(*program);
    results.endStep =
        LastStartedStep(log::DataFilePath(std::filesystem::path(path).parent_path().string(), test.settings.logName));
    // The order matters: results.program is used here before results is moved away, and OutcomeOf
    // needs the summary with the program already in it.
    test.summary.settings = capacity::ProgramSettings(results.program, test.summary.settings);
    test.summary.program = std::move(results);
    test.program = OutcomeOf(test.summary);
    return true;
}

} // namespace

// A test is unfinished when its settings file has no summary beside it and no other process holds
// its lock. A folder that cannot be opened gives an empty list. An error on one entry only skips
// that entry, because increment sets ec anew.
std::vector<std::string> FindUnfinishedRuns(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // is_regular_file follows links, so links need the separate check to be left out.
        if (!EndsWith(name, capacity::kSettingsSuffix) || !it->is_regular_file(ec) || it->is_symlink(ec)) {
            continue;
        }
        const std::string logName = name.substr(0, name.size() - std::string(capacity::kSettingsSuffix).size());
        const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, logName);
        if (!fs::exists(files.summary, ec) && !RunLock::HeldElsewhere(it->path().string())) {
            found.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; sorting gives the same list each time.
    std::sort(found.begin(), found.end());
    return found;
}

// Goes by the flag inside the summary, not by whether a report file exists. Summaries that cannot
// be read or parsed are passed over silently.
std::vector<std::string> FindMissingReports(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (!EndsWith(path, capacity::kSummarySuffix) || !it->is_regular_file(ec) || it->is_symlink(ec)) {
            continue;
        }
        std::string text;
        std::string ignored;
        if (!capacity::ReadSmallFile(path, text, ignored)) {
            continue;
        }
        const std::optional<capacity::StoredSummary> stored = capacity::ReadSummaryJson(text, ignored);
        // The lock is on the settings file, so its path is worked out from the log name the
        // summary holds.
        if (stored && stored->reportMissing &&
            !RunLock::HeldElsewhere(capacity::CapacityFilesFor(folder, stored->logName).settings)) {
            found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Unfinished tests come first with the path of their settings file, then missing reports with the
// path of their summary file. reportOnly tells the two apart, and RecoverRunToFinish depends on it
// to read the right kind.
std::vector<RunToFinish> FindRunsToFinish(const std::string& folder) {
    std::vector<RunToFinish> runs;
    for (std::string& path : FindUnfinishedRuns(folder)) {
        runs.push_back({std::move(path), false});
    }
    for (std::string& path : FindMissingReports(folder)) {
        runs.push_back({std::move(path), true});
    }
    return runs;
}

bool RecoverRunToFinish(const RunToFinish& run, RecoveredRun& test, std::string& error) {
    return run.reportOnly ? RecoverReport(run.path, test, error) : RecoverRun(run.path, test, error);
}

bool RecoverReport(const std::string& summaryPath, RecoveredRun& test, std::string& error) {
    std::string text;
    if (!capacity::ReadSmallFile(summaryPath, text, error)) {
        error = Filled(QCoreApplication::translate("loadpanel::runcontrol", "测试摘要无法读取：%1"), error);
        return false;
    }
    const std::optional<capacity::StoredSummary> stored = capacity::ReadSummaryJson(text, error);
    if (!stored) {
        error = Filled(QCoreApplication::translate("loadpanel::runcontrol", "测试摘要已损坏：%1"), error);
        return false;
    }
    const std::string folder = std::filesystem::path(summaryPath).parent_path().string();
    const capacity::CapacityFiles files = capacity::CapacityFilesFor(folder, stored->logName);
    // A summary renamed or copied under another test's name would otherwise lead to that other
    // test's settings and data.
    if (std::filesystem::path(files.summary).filename() != std::filesystem::path(summaryPath).filename()) {
        error = QCoreApplication::translate("loadpanel::runcontrol", "测试摘要与文件名不符").toStdString();
        return false;
    }
    // The stored reason is passed on so that the new summary keeps why the test ended.
    if (!RecoverRun(files.settings, test, error, stored->reason)) {
        return false;
    }
    // Set after RecoverRun, which replaces the whole summary and would wipe it.
    test.summary.reportMissing = stored->reportMissing;
    if (stored->program) {
        // The results the summary holds: a finished program's steps, not known again from its files.
        test.summary.program = stored->program;
        test.program = OutcomeOf(test.summary);
    }
    return true;
}

// Settings, files and summary in test are replaced only after the data file has been read; on an
// earlier failure they keep their old values. The lock is taken before anything is read, and stays
// with test even when a later check fails. With lock false, test.lock is left as it was.
bool RecoverRun(const std::string& settingsPath, RecoveredRun& test, std::string& error, capacity::StopReason reason,
                bool lock) {
    if (lock) {
        test.lock = RunLock::Take(settingsPath);
        // Saved at once, since later calls may change errno. EWOULDBLOCK means another holder has
        // the lock; other values are reported as the settings being unreadable.
        const int why = errno;
        if (!test.lock.held()) {
            error =
                why == EWOULDBLOCK
                    ? QCoreApplication::translate("loadpanel::runcontrol", "该测试仍在另一个程序中运行").toStdString()
                    : Filled(QCoreApplication::translate("loadpanel::runcontrol", "测试设置无法读取：%1"),
                             std::strerror(why));
            return false;
        }
    }
    std::string text;
    if (!capacity::ReadSmallFile(settingsPath, text, error)) {
        error = Filled(QCoreApplication::translate("loadpanel::runcontrol", "测试设置无法读取：%1"), error);
        return false;
    }
    std::optional<capacity::CapacitySettings> settings = capacity::ReadSettingsJson(text, error);
    if (!settings) {
        error = Filled(QCoreApplication::translate("loadpanel::runcontrol", "测试设置已损坏：%1"), error);
        return false;
    }
    // The name becomes part of file paths in this folder, so it must be a plain file name: "a/b"
    // or "..\x" would point elsewhere, and a leading dot also rules out "..". The empty check
    // comes first because front() needs a character.
    if (settings->logName.empty() || settings->logName.find_first_of("/\\") != std::string::npos ||
        settings->logName.front() == '.') {
        error = QCoreApplication::translate("loadpanel::runcontrol", "测试设置中的记录名无效").toStdString();
        return false;
    }
    const std::string folder = std::filesystem::path(settingsPath).parent_path().string();
    // The settings name the log; a settings file renamed to another test's name must not read that test's data.
    const std::string expected = capacity::CapacityFilesFor(folder, settings->logName).settings;
    // Only the file names are compared, so the way the folder is written does not matter.
    if (std::filesystem::path(expected).filename() != std::filesystem::path(settingsPath).filename()) {
        error = QCoreApplication::translate("loadpanel::runcontrol", "测试设置与文件名不符").toStdString();
        return false;
    }
    test.readings.clear();
    if (!log::ReadDataFile(log::DataFilePath(folder, settings->logName), test.readings, error)) {
        return false;
    }
    test.settings = *settings;
    test.files = capacity::CapacityFilesFor(folder, settings->logName);
    test.summary = capacity::Summarize(test.settings, test.readings, reason);
    // RecoverProgram returns early for a test without a program file and leaves this field alone,
    // so an outcome from an earlier use of test must be cleared here.
    test.program.reset();
    return RecoverProgram(test, error);
}

} // namespace loadpanel::runcontrol
