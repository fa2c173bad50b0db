#pragma once

#include <QObject>

namespace loadpanel::app {

// For tests that drive the real program: prints "loadpanel: window shown" on standard output, once, when the
// watched window is first painted. Installed only when LOADPANEL_REPORT_SHOWN is set in the environment.
class FirstPaintReport : public QObject {
    Q_OBJECT
public:
    explicit FirstPaintReport(QObject* watched);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

constexpr const char* kReportShownVariable = "LOADPANEL_REPORT_SHOWN";
constexpr const char* kReportShownLine = "loadpanel: window shown";

} // namespace loadpanel::app
