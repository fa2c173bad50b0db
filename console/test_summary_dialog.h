#pragma once
// The summary shown when a test ends, with the way to its report.

#include "summary.h"

#include <QDialog>

namespace loadpanel::console {

class TestSummaryDialog : public QDialog {
    Q_OBJECT

public:
    // `reportPath` is opened by 打开报告; empty when no report could be written (the button is then off and
    // `problem` says why).
    TestSummaryDialog(const testrun::Summary& summary, const QString& reportPath, const QString& problem,
                      QWidget* parent = nullptr);
};

} // namespace loadpanel::console
