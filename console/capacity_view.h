#pragma once
// The window's capacity test: 测试 → 容量测试… and 停止测试, the indicator on the menu bar while a test runs,
// the summary at the end, and the offer at start-up to write the report of a test a crash left behind.

#include "capacity_controller.h"
#include "capacity_indicator.h"
#include "module_session.h"
#include "session_capacity_module.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenuBar;
class QWidget;

namespace loadpanel::console {

class CapacityView : public QObject {
    Q_OBJECT

public:
    // `start` and `stop` are 测试 → 容量测试… and 停止测试, made by the window with its other menus.
    CapacityView(QWidget& window, session::ModuleSession& session, QMenuBar& bar, QAction& start, QAction& stop);
    ~CapacityView() override;

    runcontrol::CapacityController& Controller() { return *controller_; }
    // The module the window's runs drive; a discharge program drives the same one.
    runcontrol::SessionCapacityModule& Module() { return *module_; }
    // The module's guard: the test holds it, and 容量测试… is off while another run holds it.
    void SetGuard(runcontrol::RunGuard* guard);
    // A test on this device is marked as run on a simulated module whose clock runs `clock` times as fast.
    void SetSimulatedDevice(const QString& device, double clock) { module_->SetSimulatedDevice(device, clock); }
    CapacityIndicator* Indicator() const { return indicator_; }

    // 测试 → 容量测试…: the dialog, then the test with what it says.
    void OpenDialog();
    // Looks for tests in `folder` without their summary and offers to write each one's report.
    void OfferRecovery(const QString& folder);
    // Asks the operator a yes/no question; a message box unless a test replaces it.
    using Asker = std::function<bool(const QString& question)>;
    void SetAsker(Asker ask) { ask_ = std::move(ask); }

    // The indicator's text for the running test, and its forms from that full text to the shortest.
    QString IndicatorText() const;
    QStringList IndicatorForms() const;
    // The menu items and the indicator as the test stands, in the language in use.
    void ShowState();

private:
    void OnFinished(const capacity::Summary& summary, const QString& problem);
    // The summary with its report's button when the PDF is there, beside the window.
    void ShowSummary(const capacity::Summary& summary, const std::string& pdf, const QString& problem);

    QWidget& window_;
    session::ModuleSession& session_;
    std::unique_ptr<runcontrol::SessionCapacityModule> module_;
    std::unique_ptr<runcontrol::CapacityController> controller_;
    QAction* start_ = nullptr;
    QAction* stop_ = nullptr;
    CapacityIndicator* indicator_ = nullptr;
    QTimer tick_;
    QPointer<runcontrol::RunGuard> guard_;
    bool showing_ = false;                           // the indicator is the test's
    std::optional<capacity::CapacitySettings> last_; // the dialog opens with the previous test's settings
    QString sleepNote_;
    Asker ask_;
};

} // namespace loadpanel::console
