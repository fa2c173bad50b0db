/*
 * Builds a run's results as HTML text, from small fragments up to a whole page. Helpers for tables
 * and headings escape what they are given, and the page function joins the summary fragment, the
 * program fragment and two ready SVG strings in one template. The title and the simulated run's
 * note are plain text, so whoever puts them into markup has to escape them.
 */
#include "report_document.h"

#include "program_text.h"
#include "summary_text.h"

#include <QCoreApplication>

namespace loadpanel::report {

namespace {

// Reads the text as UTF-8 and turns the characters special to HTML into entities, so a cell
// holding a<b shows as typed instead of opening a tag.
QString Escaped(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

// Rows are laid out as they come: one shorter than the header just yields fewer cells, and a table
// without rows still gets its header line.
QString TableHtml(const capacity::TextTable& table) {
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"4\" border=\"1\">\n<tr>");
    for (const std::string& caption : table.header) {
        html += QStringLiteral("<th>%1</th>").arg(Escaped(caption));
    }
    html += QStringLiteral("</tr>\n");
    for (const std::vector<std::string>& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const std::string& cell : row) {
            html += QStringLiteral("<td>%1</td>").arg(Escaped(cell));
        }
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</table>\n");
}

QString Heading(int level, const QString& text) {
    // The level fills both %1 marks in one call. The text goes in last, so a %1 inside it is not
    // taken for a mark.
    return QStringLiteral("<h%1>%2</h%1>\n").arg(level).arg(text.toHtmlEscaped());
}

} // namespace

QString ReportTitle(const capacity::Summary& summary) {
    QString title = summary.program ? QCoreApplication::translate("loadpanel::report", "放电程序报告")
                                    : QCoreApplication::translate("loadpanel::report", "容量测试报告");
    // An empty label leaves out the dash as well.
    if (!summary.settings.label.empty()) {
        title += QStringLiteral(" — ") + QString::fromStdString(summary.settings.label);
    }
    return title;
}

QString SimulatedNote(const capacity::Summary& summary) {
    if (!summary.settings.simulatedClock) {
        return {};
    }
    // Four significant digits: a factor of 12.3456 reads 12.35, and 60 reads 60.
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
        // Both values go in with one arg call, so a caption that happens to hold %2 cannot swallow
        // the value.
        html += QStringLiteral("<tr><th align=\"left\">%1</th><td>%2</td></tr>\n")
                    .arg(Escaped(row.caption), Escaped(row.value));
    }
    html += QStringLiteral("</table>\n");
    return html;
}

QString ProgramHtml(const capacity::Summary& summary) {
    if (!summary.program) {
        return {};
    }
    const capacity::ProgramResults& results = *summary.program;
    QString html = Heading(2, QCoreApplication::translate("loadpanel::report", "放电程序的步骤"));
    const std::vector<std::string> lines = capacity::ProgramResultLines(results);
    // The warning is left out for a run that completed or has no end cause. The check on `lines`
    // guards back(), which must not be called on an empty vector.
    if (results.cause != capacity::EndCause::kCompleted && results.cause != capacity::EndCause::kNone &&
        !lines.empty()) {
        // Where a trip, a limit or a stop ended it: the last of the lines.
        html += QStringLiteral("<p style=\"color:#b00000;font-weight:bold\">%1</p>\n").arg(Escaped(lines.back()));
    }
    html += TableHtml(capacity::StepTable(results));
    bool explained = false;
    for (const capacity::StepResult& step : results.steps) {
        const capacity::ProgramStep* programStep = capacity::StepOf(results, step);
        // A step without pulse results, or whose program step is not found, shows only in the step
        // table above. Past this point both can be dereferenced.
        if (!step.pulse || !programStep) {
            continue;
        }
        if (!explained) {
            explained = true;
            html += QStringLiteral("<p>%1</p>\n")
                        .arg(QCoreApplication::translate(
                                 "loadpanel::report",
                                 "R = (V1 − V2) / (I2 − I1)：V1、I1 为阶跃前读数的平均值，V2、I2 为电流阶跃后 %1 s "
                                 "的插值。这是直流内阻，不能与 1 kHz 交流内阻仪的读数相比。")
                                 .arg(programStep->pulse.v2AtS)
                                 .toHtmlEscaped());
        }
        // Indexes count from 0 and the page counts from 1, so index 2 is headed as step 3.
        html += Heading(3, QCoreApplication::translate("loadpanel::report", "步骤 %1：%2")
                               .arg(step.index + 1)
                               .arg(QString::fromStdString(capacity::StepKindText(step.kind))));
        html += QStringLiteral("<p style=\"font-size:large;font-weight:bold\">%1</p>\n")
                    .arg(Escaped(capacity::PulseResultText(*step.pulse, programStep->pulse)));
        html += TableHtml(capacity::PulseTable(*step.pulse));
    }
    if (!results.cycles.empty()) {
        html += Heading(2, QCoreApplication::translate("loadpanel::report", "循环"));
        html += TableHtml(capacity::CycleTable(results));
    }
    return html;
}

QString ReportPageHtml(const capacity::Summary& summary, const QString& curveSvg, const QString& timeSvg) {
    // The page names its own language: "zh", or the code of the translation in use.
    const QString language = QCoreApplication::translate("loadpanel::report", "zh", "the page's language code");
    // All seven values go in with one arg call, which scans the template once, so a percent sign
    // followed by a digit in a label or an SVG stays as it is. The SVGs are inserted raw and must
    // already be markup; the title and the fragments arrive escaped.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n<title>%2</title>\n"
                          "<style>body{font-family:sans-serif;margin:2em} table{border-collapse:collapse}"
                          " th{background:#eee} figure{margin:1em 0;max-width:900px}"
                          " figure svg{width:100%;height:auto;display:block}</style>\n</head>\n<body>\n%3"
                          "<figure role=\"img\" aria-label=\"%4\">%5</figure>\n"
                          "<figure role=\"img\" aria-label=\"%6\">%7</figure>\n</body>\n</html>\n")
        .arg(language, ReportTitle(summary).toHtmlEscaped(), SummaryHtml(summary) + ProgramHtml(summary),
             QCoreApplication::translate("loadpanel::report", "放电曲线").toHtmlEscaped(), curveSvg,
             QCoreApplication::translate("loadpanel::report", "电压、电流、温度").toHtmlEscaped(), timeSvg);
}

} // namespace loadpanel::report
