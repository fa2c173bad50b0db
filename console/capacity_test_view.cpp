/*
 * Ties two menu actions, a label in the menu bar's corner and a one-second timer to a test
 * controller. The start action leads through a settings dialog to the controller's Start; the
 * controller's signals then come back here, where ShowState redraws the actions and the label from
 * the controller's state and OnFinished opens a summary window. Tests left unfinished in a folder
 * take a separate path, OfferRecovery, which rebuilds them and writes their results without the
 * controller but ends in the same summary window.
 */
#include "capacity_test_view.h"

#include "capacity_test_dialog.h"
#include "message_box.h"
#include "report_files.h"
#include "summary_text.h"
#include "test_recovery.h"
#include "test_results.h"
#include "test_summary_dialog.h"
#include "time_text.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>

namespace loadpanel::console {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// The controller is built from *module_, so module_ has to be initialised first. The order of
// declaration in the class decides that, not the order of this list.
CapacityTestView::CapacityTestView(QWidget& window, session::ModuleSession& session, QMenuBar& bar, QAction& start,
                                   QAction& stop)
    : QObject(&window), window_(window), session_(session),
      module_(std::make_unique<testcontrol::SessionTestModule>(session)),
      controller_(std::make_unique<testcontrol::TestController>(*module_, report::WriteReportFiles)) {
    start_ = &start;
    start_->setObjectName(QStringLiteral("CapacityTestAction"));
    connect(start_, &QAction::triggered, this, &CapacityTestView::OpenDialog);
    stop_ = &stop;
    stop_->setObjectName(QStringLiteral("StopTestAction"));
    connect(stop_, &QAction::triggered, controller_.get(), &testcontrol::TestController::Stop);

    indicator_ = new QLabel(&bar);
    indicator_->setObjectName(QStringLiteral("TestIndicator"));
    indicator_->setContentsMargins(0, 0, 8, 0);
    bar.setCornerWidget(indicator_, Qt::TopRightCorner);

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &CapacityTestView::ShowState);
    connect(controller_.get(), &testcontrol::TestController::phaseChanged, this, &CapacityTestView::ShowState);
    connect(controller_.get(), &testcontrol::TestController::failedToStart, this,
            [this](const QString& problem) { ShowMessage(&window_, problem); });
    connect(controller_.get(), &testcontrol::TestController::finished, this, &CapacityTestView::OnFinished);
    ask_ = [this](const QString& question) {
        return QMessageBox::question(&window_, tr("容量测试"), question) == QMessageBox::Yes;
    };
    // Needs start_, stop_, indicator_ and controller_, so it comes last; it gives the actions and
    // the label their state before any signal arrives.
    ShowState();
}

CapacityTestView::~CapacityTestView() = default;

void CapacityTestView::OpenDialog() {
    if (controller_->Busy()) {
        return;
    }
    if (!session_.PortIsOpen()) {
        ShowMessage(&window_, tr("请先打开串口！"));
        return;
    }
    // Starts from the settings last accepted; cancelling returns before last_ is assigned, so it
    // leaves them as they were.
    CapacityTestDialog dialog(last_, &window_);
    // A problem with the sleep inhibitor does not keep the test from starting: it only becomes a
    // note in the dialog.
    const QString problem = testcontrol::SleepInhibitor::ProblemOnSystemBus();
    if (!problem.isEmpty()) {
        dialog.SetSleepNote(testcontrol::SleepInhibitor::UnavailableText(problem));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    last_ = dialog.Settings();
    controller_->Start(last_);
}

QString CapacityTestView::IndicatorText() const {
    using Phase = testcontrol::TestController::Phase;
    switch (controller_->CurrentPhase()) {
    case Phase::kIdle:
    case Phase::kFinished:
        return {};
    case Phase::kRunning: {
        const testrun::RuleOutlook outlook = controller_->Outlook();
        // The time stands alone until some stop rule has an outlook. Then the rule's text and its
        // progress follow, the fraction rounded to a whole percentage: 0.426 gives 42.6 and is
        // shown as 43 %.
        QString text = tr("测试中 ") + Text(testrun::DurationText(controller_->ElapsedS()));
        if (outlook.reason != testrun::StopReason::kNone) {
            text += QStringLiteral(" · %1 (%2 %)").arg(Text(outlook.text)).arg(qRound(outlook.progress * 100));
        }
        return text;
    }
    case Phase::kLinkLost:
        return tr("测试中 ") + Text(testrun::DurationText(controller_->ElapsedS())) + tr(" · 通讯中断，重试中");
    case Phase::kStoppingOutput:
    case Phase::kLastReading:
        return tr("测试结束中…");
    default:
        return tr("测试准备中…");
    }
}

// Runs on every tick, phase change and finish, so it derives everything from the controller and
// may be called at any time after construction.
void CapacityTestView::ShowState() {
    const bool busy = controller_->Busy();
    start_->setEnabled(!busy);
    stop_->setEnabled(busy);
    indicator_->setText(IndicatorText());
    indicator_->setVisible(busy);
    // Starting a running QTimer begins its interval again, so a phase change between two ticks
    // would delay the next one; hence the check.
    if (busy && !tick_.isActive()) {
        tick_.start();
    } else if (!busy) {
        tick_.stop();
    }
}

void CapacityTestView::OnFinished(const testrun::Summary& summary, const QString& problem) {
    ShowState();
    ShowSummary(summary, controller_->Files().pdf, problem);
}

// The path is passed on only if the file exists at this moment, otherwise as an empty string. The
// dialog belongs to the window and deletes itself when closed, so no pointer to it is kept.
void CapacityTestView::ShowSummary(const testrun::Summary& summary, const std::string& pdf, const QString& problem) {
    const QString report = Text(pdf);
    auto* shown = new TestSummaryDialog(summary, QFile::exists(report) ? report : QString(), problem, &window_);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the window goes on showing the module.
    shown->show();
}

// Each test is handled on its own: one that cannot be recovered is reported, one the operator
// declines gets nothing written, and the loop goes on to the next in both cases.
void CapacityTestView::OfferRecovery(const QString& folder) {
    for (const std::string& path : testcontrol::FindUnfinishedTests(folder.toStdString())) {
        testcontrol::RecoveredTest test;
        std::string error;
        if (!testcontrol::RecoverTest(path, test, error)) {
            ShowMessage(&window_, tr("未完成的容量测试无法恢复：") + Text(error));
            continue;
        }
        const QString label = test.settings.label.empty() ? Text(test.settings.logName) : Text(test.settings.label);
        if (!ask_(tr("发现未完成的容量测试“%1”（%2 个读数）。是否根据恢复的数据写出报告？")
                      .arg(label)
                      .arg(test.readings.size()))) {
            continue;
        }
        // The summary is shown even if writing had problems; they are joined into one text, which
        // is empty when there were none.
        const QStringList problems =
            testcontrol::WriteTestResults(test.files, test.summary, test.readings, report::WriteReportFiles);
        ShowSummary(test.summary, test.files.pdf, problems.join(tr("；")));
    }
}

} // namespace loadpanel::console
