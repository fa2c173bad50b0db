#include "report_document.h"

#include "summary_text.h"

#include <QCoreApplication>

namespace loadpanel::report {

namespace {

QString Escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

QString ReportTitle(const capacity::Summary& summary) {
    QString title = QCoreApplication::translate("loadpanel::report", "容量测试报告");
    if (!summary.settings.label.empty()) {
        title += QStringLiteral(" — ") + QString::fromStdString(summary.settings.label);
    }
    return title;
}

QString SummaryHtml(const capacity::Summary& summary) {
    QString html = QStringLiteral("<h1>%1</h1>\n<table cellspacing=\"0\" cellpadding=\"4\" border=\"1\">\n")
                       .arg(ReportTitle(summary).toHtmlEscaped());
    for (const capacity::SummaryRow& row : capacity::SummaryRows(summary)) {
        html += QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n")
                    .arg(Escaped(row.caption), Escaped(row.value));
    }
    html += QStringLiteral("</table>\n");
    return html;
}

QString ReportPageHtml(const capacity::Summary& summary, const QString& curveSource, const QString& timeSource) {
    // The page names its own language: "zh", or the code of the translation in use.
    const QString language = QCoreApplication::translate("loadpanel::report", "zh", "the page's language code");
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n<title>%2</title>\n"
                          "<style>body{font-family:sans-serif;margin:2em} table{border-collapse:collapse}"
                          " th{background:#eee} img{max-width:100%;height:auto}</style>\n</head>\n<body>\n%3"
                          "<p><img alt=\"%4\" width=\"900\" src=\"%5\"></p>\n"
                          "<p><img alt=\"%6\" width=\"900\" src=\"%7\"></p>\n</body>\n</html>\n")
        .arg(language, ReportTitle(summary).toHtmlEscaped(), SummaryHtml(summary),
             QCoreApplication::translate("loadpanel::report", "放电曲线"), curveSource,
             QCoreApplication::translate("loadpanel::report", "电压、电流、温度"), timeSource);
}

} // namespace loadpanel::report
