#pragma once
// The window's discharge programs: 测试 → 放电程序… (the editor, then the program), 测试 → 停止程序, the running
// program in the menu bar's indicator, its prompts asked in a dialog, its steps for the chart's bands, and its
// summary at the end. The program runs in the one program controller over the capacity test's module.

#include "capacity_indicator.h"
#include "program.h"
#include "program_controller.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

class QAction;

class QWidget;

namespace loadpanel::session {
class ModuleSession;
}

namespace loadpanel::console {

// A step's stretch of time in the chart: from its start to its end (NaN while it runs).
struct ProgramBand {
    double startMs = 0.0;
    double endMs = 0.0;
    int step = 0; // steps[step]
    capacity::StepKind kind = capacity::StepKind::kCc;
};

class ProgramView : public QObject {
    Q_OBJECT

public:
    // `open` and `stop` are 测试 → 放电程序… and 停止程序; `indicator` is the menu bar's, shared with the capacity
    // test (one run at a time holds the guard).
    ProgramView(QWidget& window, session::ModuleSession& session, runcontrol::CapacityModule& module,
                CapacityIndicator& indicator, QAction& open, QAction& stop, runcontrol::RunGuard* guard);
    ~ProgramView() override;

    runcontrol::ProgramController& Controller() { return *controller_; }

    // 测试 → 放电程序…: the editor, with the last program, then the program when Start is pressed.
    void OpenEditor();
    // Starts a checked program (the editor's Start).
    void StartProgram(const capacity::Program& program);

    // The indicator's forms for the running program, from the full text to the shortest.
    QStringList IndicatorForms() const;
    // The menu items and the indicator as the program stands, in the language in use.
    void ShowState();
    // The steps run so far, for the chart.
    const std::vector<ProgramBand>& Bands() const { return bands_; }
    // The prompt shown now, if any: its text, 继续 and 停止程序.
    QDialog* Prompt() const { return prompt_; }

signals:
    void bandsChanged();

private:
    void OnPrompt(int step, const QString& text);
    void OnFinished(const runcontrol::ProgramOutcome& outcome, const QString& problem);

    QWidget& window_;
    session::ModuleSession& session_;
    CapacityIndicator& indicator_;
    std::unique_ptr<runcontrol::ProgramController> controller_;
    QPointer<runcontrol::RunGuard> guard_;
    QAction* open_ = nullptr;
    QAction* stop_ = nullptr;
    QTimer tick_;
    bool showing_ = false; // the indicator is ours
    capacity::Program last_;
    std::vector<ProgramBand> bands_;
    QPointer<QDialog> prompt_;
};

} // namespace loadpanel::console
