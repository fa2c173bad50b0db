#pragma once
// The PDF and HTML report need Qt Gui, which loadctl does not link: a helper program beside it writes them from
// the test's settings file and data file, on Qt's offscreen platform.

#include "capacity_files.h"
#include "stop_reason.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>

namespace loadpanel::cli {

// loadctl-report beside the running program.
QString ReportHelperPath();

// The helper run for one finished test, while the event loop goes on; `done` gets "" or what went wrong, once.
class ReportHelperRun : public QObject {
    Q_OBJECT

public:
    ReportHelperRun(const QString& helper, const capacity::CapacityFiles& files, capacity::StopReason reason,
                    const std::string& lang, std::function<void(const QString&)> done, QObject* parent = nullptr);

private:
    void Done(const QString& problem);

    QString helper_;
    QProcess process_;
    QTimer limit_;
    std::function<void(const QString&)> done_;
};

} // namespace loadpanel::cli
