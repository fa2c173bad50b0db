#include "capacity_results.h"

#include "new_file.h"

#include <QCoreApplication>

#include <filesystem>

namespace loadpanel::runcontrol {

namespace {

QStringList WriteReport(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                        const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                        bool summaryWritten) {
    const QString report = writeReport(files, summary, readings);
    if (!report.isEmpty()) {
        return {QCoreApplication::translate("loadpanel::runcontrol", "报告未能写出（%1）").arg(report)};
    }
    if (!summaryWritten) {
        return {};
    }
    capacity::Summary complete = summary;
    complete.reportMissing = false;
    const std::string replaced = capacity::ReplaceFile(files.summary, capacity::SummaryJson(complete));
    if (!replaced.empty()) {
        return {QCoreApplication::translate("loadpanel::runcontrol", "摘要未能更新（%1）")
                    .arg(QString::fromStdString(replaced))};
    }
    return {};
}

} // namespace

QStringList WriteRunResults(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                            const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport) {
    QStringList problems;
    capacity::Summary beforeReport = summary;
    beforeReport.reportMissing = true;
    const std::string json = capacity::WriteNewFile(files.summary, capacity::SummaryJson(beforeReport));
    if (!json.empty()) {
        problems << QCoreApplication::translate("loadpanel::runcontrol", "摘要未能保存（%1）")
                        .arg(QString::fromStdString(json));
    }
    if (writeReport) {
        problems << WriteReport(files, summary, readings, writeReport, json.empty());
    }
    return problems;
}

QStringList WriteMissingReport(const RecoveredRun& test, const ReportWriter& writeReport) {
    return WriteReport(test.files, test.summary, test.readings, writeReport, true);
}

QStringList FinishRun(const RunToFinish& run, const RecoveredRun& test, const ReportWriter& writeReport) {
    return run.reportOnly ? WriteMissingReport(test, writeReport)
                          : WriteRunResults(test.files, test.summary, test.readings, writeReport);
}

std::vector<std::string> WrittenResults(const capacity::CapacityFiles& files) {
    std::vector<std::string> written;
    for (const std::string& path : {files.summary, files.html, files.pdf}) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(path, ignored)) {
            written.push_back(path);
        }
    }
    return written;
}

} // namespace loadpanel::runcontrol
