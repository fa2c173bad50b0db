// 测试 → 放电程序… and 停止程序, beside the capacity test's items, and the program's part of the window.
#include "frmmain.h"

#include "capacity_view.h"
#include "chart_windows.h"
#include "program_step_form.h"
#include "program_view.h"

#include <QMenuBar>

namespace loadpanel::console {

// Needs session_, capacityRuns_ and charts_ to exist already, as all three are dereferenced here.
// The program view works with the same module and indicator as the capacity test.
void frmmain::BuildProgramMenu() {
    TopMenu(QT_TR_NOOP("测试"))->addSeparator();
    QAction* open = AddMenuItem(QT_TR_NOOP("测试"), QT_TR_NOOP("放电程序…"));
    QAction* stop = AddMenuItem(QT_TR_NOOP("测试"), QT_TR_NOOP("停止程序"));
    programRuns_ = new ProgramView(*this, *session_, capacityRuns_->Module(), *capacityRuns_->Indicator(), *open, *stop,
                                   runGuard_);
    // Bands are fetched from programRuns_ whenever the callback runs, not copied now. Steps count
    // from 0 inside and from 1 in the label, so step 0 reads "1" and its kind.
    charts_->SetStepBands([this] {
        std::vector<chart::StepBand> bands;
        for (const ProgramBand& band : programRuns_->Bands()) {
            bands.push_back({band.startMs, band.endMs,
                             QStringLiteral("%1 %2").arg(band.step + 1).arg(ProgramStepForm::KindCaption(band.kind))});
        }
        return bands;
    });
}

} // namespace loadpanel::console
