/*
 * Writes a test's summary JSON and then its report, gathering a translated message for each step
 * that fails instead of stopping.
 */
#include "test_results.h"

#include "new_file.h"

#include <QCoreApplication>

namespace loadpanel::testcontrol {

QStringList WriteTestResults(const testrun::TestFiles& files, const testrun::Summary& summary,
                             const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport) {
    QStringList problems;
    const std::string json = testrun::WriteNewFile(files.summary, testrun::SummaryJson(summary));
    if (!json.empty()) {
        problems << QCoreApplication::translate("loadpanel::testcontrol", "摘要未能保存（%1）")
                        .arg(QString::fromStdString(json));
    }
    // The report is tried even when the summary was not saved; an empty std::function skips it,
    // and an empty string from the writer means success.
    if (writeReport) {
        const QString report = writeReport(files, summary, readings);
        if (!report.isEmpty()) {
            problems << QCoreApplication::translate("loadpanel::testcontrol", "报告未能写出（%1）").arg(report);
        }
    }
    return problems;
}

} // namespace loadpanel::testcontrol
