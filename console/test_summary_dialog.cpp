/*
 * Builds the whole result window in the constructor: a form row for each summary row, the problem
 * note if there is one, then the buttons. The texts are copied into the labels, so the dialog does
 * not need the summary once it is built.
 */
#include "test_summary_dialog.h"

#include "summary_text.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace loadpanel::console {

TestSummaryDialog::TestSummaryDialog(const testrun::Summary& summary, const QString& reportPath, const QString& problem,
                                     QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("容量测试结果"));
    setObjectName(QStringLiteral("TestSummaryDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    int row = 0;
    for (const testrun::SummaryRow& line : testrun::SummaryRows(summary)) {
        // A list (the rules) one item a line: a wrapped label in a form is not given its height.
        auto* value = new QLabel(QString::fromStdString(line.value)
                                     .replace(QString::fromStdString(testrun::RuleSeparator()), QStringLiteral("\n")));
        // Numbered from 0 in row order: the third row's value is SummaryValue_2.
        value->setObjectName(QStringLiteral("SummaryValue_%1").arg(row++));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAccessibleName(QString::fromStdString(line.caption));
        form->addRow(QString::fromStdString(line.caption), value);
    }
    layout->addLayout(form);
    if (!problem.isEmpty()) {
        auto* note = new QLabel(problem);
        note->setObjectName(QStringLiteral("SummaryProblem"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    auto* buttons = new QDialogButtonBox;
    QPushButton* open = buttons->addButton(tr("打开报告"), QDialogButtonBox::ActionRole);
    open->setObjectName(QStringLiteral("SummaryOpenReport"));
    open->setEnabled(!reportPath.isEmpty());
    // The path is captured by value: the click comes after the constructor has returned, when the
    // caller's string may be gone.
    connect(open, &QPushButton::clicked, this,
            [reportPath] { QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath)); });
    // AcceptRole makes the box emit accepted(), which closes the dialog. The report button has
    // ActionRole, which does not, so the summary stays open beside the report.
    QPushButton* close = buttons->addButton(tr("关闭"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace loadpanel::console
