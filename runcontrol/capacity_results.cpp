/*
 * Writes what a test leaves once it is over: first the summary, marked as lacking its report, then
 * the report, then the summary again with that mark taken off. Whatever stops the sequence midway
 * therefore leaves a summary from which the gap can be found. A fresh test goes through the whole
 * sequence, a recovered one joins it at the point it had reached. Problems come back as texts for
 * the operator, and an empty list means success.
 */
#include "capacity_results.h"

#include "new_file.h"

#include <QCoreApplication>

#include <filesystem>

namespace loadpanel::runcontrol {

namespace {

// What a kill left while one of the test's files was being made: "<folder>/.<name>.part-XXXXXX". Only the
// holder of the test's lock writes them, so none of these is still being written.
void RemoveLeftParts(const capacity::CapacityFiles& files) {
    namespace fs = std::filesystem;
    // For a summary named "a.json" the prefix is ".a.json.part-", so the parts of other tests in
    // the same folder stay. A bare file name has no parent path and is looked for in the current
    // folder.
    for (const std::string& path : {files.summary, files.html, files.pdf}) {
        const fs::path file(path);
        const std::string prefix = "." + file.filename().string() + ".part-";
        std::error_code ec;
        const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // rfind with position 0 matches at the start of the name only. is_regular_file follows
            // links, hence the separate test that keeps a symlink from being removed.
            if (it->path().filename().string().rfind(prefix, 0) == 0 && it->is_regular_file(ec) &&
                !it->is_symlink(ec)) {
                fs::remove(it->path(), ec);
            }
        }
    }
}

// Calls the writer without testing it, so it must hold a function: an empty std::function throws.
QStringList WriteReport(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                        const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                        bool summaryWritten, capacity::SummaryTexts texts) {
    return ReportWritten(files, summary, writeReport(files, summary, readings), summaryWritten, texts);
}

} // namespace

QStringList ReportWritten(const capacity::CapacityFiles& files, const capacity::Summary& summary, const QString& report,
                          bool summaryWritten, capacity::SummaryTexts texts) {
    // The summary on disk is left alone here, so it goes on saying that the report is missing and
    // the report can be made later.
    if (!report.isEmpty()) {
        return {QCoreApplication::translate("loadpanel::runcontrol", "报告未能写出（%1）").arg(report)};
    }
    // Without a summary file there is no mark to take off. The empty list still counts as a
    // written report.
    if (!summaryWritten) {
        return {};
    }
    capacity::Summary complete = summary;
    complete.reportMissing = false;
    const std::string replaced = capacity::ReplaceFile(files.summary, capacity::SummaryJson(complete, texts));
    if (!replaced.empty()) {
        return {QCoreApplication::translate("loadpanel::runcontrol", "摘要未能更新（%1）")
                    .arg(QString::fromStdString(replaced))};
    }
    return {};
}

QStringList WriteSummary(const capacity::CapacityFiles& files, const capacity::Summary& summary, bool& summaryWritten,
                         capacity::SummaryTexts texts) {
    // The mark is set on a copy, whatever the caller's summary says. An empty string from
    // WriteNewFile means the file was written.
    capacity::Summary beforeReport = summary;
    beforeReport.reportMissing = true;
    const std::string json = capacity::WriteNewFile(files.summary, capacity::SummaryJson(beforeReport, texts));
    summaryWritten = json.empty();
    if (!summaryWritten) {
        return {QCoreApplication::translate("loadpanel::runcontrol", "摘要未能保存（%1）")
                    .arg(QString::fromStdString(json))};
    }
    return {};
}

QStringList WriteRunResults(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                            const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                            bool* reportWritten, capacity::SummaryTexts texts) {
    bool summaryWritten = false;
    QStringList problems = WriteSummary(files, summary, summaryWritten, texts);
    // A failed summary does not keep the report from being tried. Without a writer the list holds
    // one empty string: not empty, so reportWritten becomes false, yet it is never added to the
    // problems.
    const QStringList report = writeReport ? WriteReport(files, summary, readings, writeReport, summaryWritten, texts)
                                           : QStringList{QString()};
    if (reportWritten != nullptr) {
        *reportWritten = report.isEmpty();
    }
    if (writeReport) {
        problems << report;
    }
    return problems;
}

QStringList WriteMissingReport(const RecoveredRun& test, const ReportWriter& writeReport) {
    RemoveLeftParts(test.files);
    return WriteReport(test.files, test.summary, test.readings, writeReport, true, capacity::SummaryTexts::kOperator);
}

QStringList FinishRun(const RunToFinish& run, const RecoveredRun& test, const ReportWriter& writeReport) {
    if (run.reportOnly) {
        return WriteMissingReport(test, writeReport);
    }
    RemoveLeftParts(test.files);
    return WriteRunResults(test.files, test.summary, test.readings, writeReport);
}

QStringList FinishRunBeforeReport(const RunToFinish& run, const RecoveredRun& test, bool& summaryWritten) {
    RemoveLeftParts(test.files);
    if (run.reportOnly) {
        // The summary is already on disk, and true makes the later ReportWritten update it.
        summaryWritten = true;
        return {};
    }
    return WriteSummary(test.files, test.summary, summaryWritten);
}

std::vector<std::string> WrittenResults(const capacity::CapacityFiles& files) {
    std::vector<std::string> written;
    for (const std::string& path : {files.summary, files.html, files.pdf}) {
        // A path that cannot be examined counts as not there; the error is dropped.
        std::error_code ignored;
        if (std::filesystem::is_regular_file(path, ignored)) {
            written.push_back(path);
        }
    }
    return written;
}

} // namespace loadpanel::runcontrol
