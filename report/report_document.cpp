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

QString SimulatedNote(const capacity::Summary& summary) {
    if (!summary.settings.simulatedClock) {
        return {};
    }
    return QCoreApplication::translate("loadpanel::report", "模拟模块，时钟为实际的 %1 倍：并非真实电池的测量结果")
        .arg(QString::number(*summary.settings.simulatedClock, 'g', 4));
}

QString SummaryHtml(const capacity::Summary& summary) {
    QString html = QStringLiteral("<h1>%1</h1>\n").arg(ReportTitle(summary).toHtmlEscaped());
    if (const QString note = SimulatedNote(summary); !note.isEmpty()) {
        html += QStringLiteral("<p style=\"color:#b00000;font-weight:bold\">%1</p>\n").arg(note.toHtmlEscaped());
    }
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"4\" border=\"1\">\n");
    for (const capacity::SummaryRow& row : capacity::SummaryRows(summary)) {
        html += QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n")
                    .arg(Escaped(row.caption), Escaped(row.value));
    }
    html += QStringLiteral("</table>\n");
    return html;
}

QString ReportPageHtml(const capacity::Summary& summary, const QString& curveSvg, const QString& timeSvg) {
    // The page names its own language: "zh", or the code of the translation in use.
    const QString language = QCoreApplication::translate("loadpanel::report", "zh", "the page's language code");
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n<title>%2</title>\n"
                          "<style>body{font-family:sans-serif;margin:2em} table{border-collapse:collapse}"
                          " th{background:#eee} figure{margin:1em 0;max-width:900px}"
                          " figure svg{width:100%;height:auto;display:block}</style>\n</head>\n<body>\n%3"
                          "<figure role=\"img\" aria-label=\"%4\">%5</figure>\n"
                          "<figure role=\"img\" aria-label=\"%6\">%7</figure>\n</body>\n</html>\n")
        .arg(language, ReportTitle(summary).toHtmlEscaped(), SummaryHtml(summary),
             QCoreApplication::translate("loadpanel::report", "放电曲线").toHtmlEscaped(), curveSvg,
             QCoreApplication::translate("loadpanel::report", "电压、电流、温度").toHtmlEscaped(), timeSvg);
}

} // namespace loadpanel::report
