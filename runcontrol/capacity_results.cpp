#include "capacity_results.h"

#include "new_file.h"

#include <QCoreApplication>

namespace loadpanel::runcontrol {

QStringList WriteRunResults(const capacity::CapacityFiles& files, const capacity::Summary& summary,
                            const std::vector<protocol::Measurement>& readings, const ReportWriter& writeReport,
                            capacity::SummaryTexts texts) {
    QStringList problems;
    const std::string json = capacity::WriteNewFile(files.summary, capacity::SummaryJson(summary, texts));
    if (!json.empty()) {
        problems << QCoreApplication::translate("loadpanel::runcontrol", "摘要未能保存（%1）")
                        .arg(QString::fromStdString(json));
    }
    if (writeReport) {
        const QString report = writeReport(files, summary, readings);
        if (!report.isEmpty()) {
            problems << QCoreApplication::translate("loadpanel::runcontrol", "报告未能写出（%1）").arg(report);
        }
    }
    return problems;
}

} // namespace loadpanel::runcontrol
