/*
 * Shows the result of a capacity test as rows of caption and value, with a button that opens its
 * report. The constructor lays out the row labels and buttons without words; ShowTexts fills them
 * in, once at the end of construction and again when the language changes. Both take their rows
 * from SummaryRows, and the labels kept in rows_ are matched to its lines by position.
 */
#include "capacity_summary_dialog.h"

#include "summary_text.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace loadpanel::console {

CapacitySummaryDialog::CapacitySummaryDialog(const capacity::Summary& summary, const QString& reportPath,
                                             const QString& problem, QWidget* parent)
    : QDialog(parent), summary_(summary) {
    setObjectName(QStringLiteral("TestSummaryDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (std::size_t row = 0; row < capacity::SummaryRows(summary_).size(); ++row) {
        auto* caption = new QLabel;
        auto* value = new QLabel;
        // The label and the file names are the operator's text, never markup.
        caption->setTextFormat(Qt::PlainText);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QStringLiteral("SummaryValue_%1").arg(row));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        caption->setBuddy(value);
        form->addRow(caption, value);
        rows_.emplace_back(caption, value);
    }
    layout->addLayout(form);
    if (!problem.isEmpty()) {
        auto* note = new QLabel(problem);
        note->setObjectName(QStringLiteral("SummaryProblem"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    auto* buttons = new QDialogButtonBox;
    open_ = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    open_->setObjectName(QStringLiteral("SummaryOpenReport"));
    // An empty path means there is no report to open. The click handler keeps its own copy of the
    // path, since the argument may be gone by then, and the button's ActionRole leaves the dialog
    // open.
    open_->setEnabled(!reportPath.isEmpty());
    connect(open_, &QPushButton::clicked, this,
            [reportPath] { QDesktopServices::openUrl(QUrl::fromLocalFile(reportPath)); });
    close_ = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    close_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Comes last because it writes to rows_, open_ and close_, which must all exist by now.
    ShowTexts();
}

void CapacitySummaryDialog::changeEvent(QEvent* event) {
    // Qt sends this when a translator is installed or removed, so an open dialog changes its
    // language in place.
    if (event->type() == QEvent::LanguageChange) {
        ShowTexts();
    }
    QDialog::changeEvent(event);
}

void CapacitySummaryDialog::ShowTexts() {
    setWindowTitle(tr("容量测试结果"));
    const std::vector<capacity::SummaryRow> lines = capacity::SummaryRows(summary_);
    // The number of labels was fixed at construction, so SummaryRows must give at least as many
    // lines in every language for lines[row] to exist.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const auto& [caption, value] = rows_[row];
        caption->setText(QString::fromStdString(lines[row].caption));
        // A list (the rules) one item a line: a wrapped label in a form is not given its height.
        value->setText(QString::fromStdString(lines[row].value)
                           .replace(QString::fromStdString(capacity::RuleSeparator()), QStringLiteral("\n")));
        // Read back from the caption just set, so it follows the language as well.
        value->setAccessibleName(caption->text());
    }
    open_->setText(tr("打开报告"));
    close_->setText(tr("关闭"));
}

} // namespace loadpanel::console
