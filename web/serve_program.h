#pragma once
// A discharge program started from the page: the controller loadctl run uses, on the line's one bus, and its step,
// progress and outcome as JSON for the page.

#include "bus.h"
#include "bus_capacity_module.h"
#include "link.h"
#include "program_controller.h"
#include "reading_json.h"
#include "report_helper.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace loadpanel::web {

// The first prompt step's path ("steps[2]"), or empty: a page has no terminal to answer it.
std::string PromptStepPath(const capacity::Program& program);

class ServeProgram : public QObject {
    Q_OBJECT

public:
    ServeProgram(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries, std::uint8_t address,
                 std::string folder, int intervalMs, QObject* parent = nullptr);
    ~ServeProgram() override;

    bool Running() const;
    // Starts a program ReadProgramJson passed; prompt steps passed over when `skipPrompts`.
    void Start(capacity::Program program, bool skipPrompts);
    // False when no program runs.
    bool Stop();
    // As GET /api/test's "program" answers.
    schema::Json Json() const;
    // The names the program's files begin with, once it has begun.
    std::string LogName() const;

signals:
    // A step begun or ended, the program's end: the JSON Json() gives then.
    void stepChanged(const QByteArray& json);
    void changed();

private:
    void Make();
    void Tell();

    session::Link& link_;
    session::Bus& bus_;
    int baud_;
    int timeoutMs_;
    int retries_;
    std::uint8_t address_;
    std::string folder_;
    QTimer poll_;
    std::unique_ptr<cli::BusCapacityModule> module_;
    std::unique_ptr<runcontrol::ProgramController> controller_;
    std::unique_ptr<cli::ReportHelperRun> report_;
    std::optional<capacity::Program> program_;
    std::optional<runcontrol::ProgramOutcome> outcome_;
    std::string failure_;
    QObject context_;
};

} // namespace loadpanel::web
