#pragma once
// The summary shown when a test ends, with the way to its report.

#include "summary.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;

namespace loadpanel::console {

class CapacitySummaryDialog : public QDialog {
    Q_OBJECT

public:
    // `reportPath` is opened by 打开报告; empty when no report could be written (the button is then off and
    // `problem` says why).
    CapacitySummaryDialog(const capacity::Summary& summary, const QString& reportPath, const QString& problem,
                          QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Every text but the problem, which is told once, in the language in use.
    void ShowTexts();

    capacity::Summary summary_;
    std::vector<std::pair<QLabel*, QLabel*>> rows_; // caption, value
    QPushButton* open_;
    QPushButton* close_;
};

} // namespace loadpanel::console
