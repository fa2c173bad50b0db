/*
 * Runs one discharge program at a time and reports it as JSON. Start throws away the previous run,
 * Make builds a fresh module and controller, and poll_ drives the module while the controller
 * works through the steps. The controller's signals come back to handlers that store outcome_ or
 * failure_ first and then call Tell, because Json() is built from those fields. A finished run
 * stays readable until the next Start.
 */
#include "serve_program.h"

#include "program_end.h"

#include <cmath>

namespace loadpanel::web {

// The index counts from 0, unlike the step numbers in Json(), which count from 1.
std::string PromptStepPath(const capacity::Program& program) {
    for (std::size_t i = 0; i < program.steps.size(); ++i) {
        if (program.steps[i].kind == capacity::StepKind::kPrompt) {
            return "steps[" + std::to_string(i) + "]";
        }
    }
    return {};
}

ServeProgram::ServeProgram(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries,
                           std::uint8_t address, std::string folder, int intervalMs, QObject* parent)
    : QObject(parent), link_(link), bus_(bus), baud_(baud), timeoutMs_(timeoutMs), retries_(retries), address_(address),
      folder_(std::move(folder)) {
    // Qt's default coarse timer may be off by about 5 % of the interval, 25 ms in 500.
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(intervalMs);
}

ServeProgram::~ServeProgram() {
    if (Running()) {
        controller_->Stop();
    }
}

// The controller is null before the first Start and stays in place, no longer busy, after a run
// ends.
bool ServeProgram::Running() const {
    return controller_ && controller_->Busy();
}

std::string ServeProgram::LogName() const {
    return controller_ ? controller_->Settings().logName : std::string();
}

// Takes the JSON at the moment of the call, so a handler must set its fields before calling this.
void ServeProgram::Tell() {
    emit stepChanged(QByteArray::fromStdString(schema::Compact(Json())));
    emit changed();
}

void ServeProgram::Make() {
    module_ = std::make_unique<cli::BusCapacityModule>(link_, bus_, baud_, timeoutMs_, retries_, address_,
                                                       QString::fromStdString(folder_));
    // The module is the receiver, so this connection ends with it; poll_ outlives many modules and
    // would otherwise gather one connection per run.
    QObject::connect(&poll_, &QTimer::timeout, module_.get(), &cli::BusCapacityModule::PollDue);
    controller_ = std::make_unique<runcontrol::ProgramController>(*module_, runcontrol::ReportWriter());
    const QString helper = cli::ReportHelperPath();
    controller_->SetReportStarter([this, helper](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                                 std::function<void(const QString&)> done) {
        // Held in a member so that the helper run outlives this callback; the next report or the
        // next Start replaces it.
        report_ = std::make_unique<cli::ReportHelperRun>(helper, files, summary.reason, "en", std::move(done));
    });
    // context_ is the last member and so the first destroyed, which cuts these connections before
    // the fields their handlers use are gone.
    connect(controller_.get(), &runcontrol::ProgramController::stepStarted, &context_, [this] { Tell(); });
    connect(controller_.get(), &runcontrol::ProgramController::stepEnded, &context_, [this] { Tell(); });
    connect(controller_.get(), &runcontrol::ProgramController::failedToStart, &context_,
            [this](const QString& problem) {
                // outcome_ stays empty here, so once the controller is not busy Json() gives
                // "idle" together with "error".
                failure_ = problem.toStdString();
                poll_.stop();
                Tell();
            });
    connect(controller_.get(), &runcontrol::ProgramController::finished, &context_,
            [this](const runcontrol::ProgramOutcome& outcome, const QString& problem) {
                poll_.stop();
                outcome_ = outcome;
                // An empty problem leaves failure_ empty, and Json() then has no "error" key.
                failure_ = problem.toStdString();
                Tell();
            });
    connect(controller_.get(), &runcontrol::ProgramController::progressChanged, &context_, [this] { emit changed(); });
}

void ServeProgram::Start(capacity::Program program, bool skipPrompts) {
    outcome_.reset();
    failure_.clear();
    report_.reset();
    // The controller was built on *module_, so it has to go before the module does.
    controller_.reset();
    module_.reset();
    Make();
    controller_->SetSkipPrompts(skipPrompts);
    // A copy, since the program itself is moved into the controller below and Json() still needs
    // its name and step count.
    program_ = program;
    // Started before the controller, so that a failure reported from inside its Start can still
    // stop the timer.
    poll_.start();
    controller_->Start(std::move(program));
}

bool ServeProgram::Stop() {
    if (!Running()) {
        return false;
    }
    controller_->Stop();
    return true;
}

// The six keys are present in every answer, null where there is nothing to tell; "error" is added
// only after a failure.
schema::Json ServeProgram::Json() const {
    schema::Json out{{"state", "idle"}, {"name", nullptr},     {"steps", nullptr},
                     {"step", nullptr}, {"progress", nullptr}, {"outcome", nullptr}};
    if (!controller_ || !program_) {
        return out;
    }
    if (!failure_.empty()) {
        out["error"] = failure_;
    }
    out["name"] = program_->name;
    out["steps"] = program_->steps.size();
    if (Running()) {
        out["state"] = "running";
        const runcontrol::ProgramProgress p = controller_->Progress();
        // A negative step means none is under way, and "step" and "progress" stay null; step 0 is
        // shown as 1.
        if (p.step >= 0) {
            out["step"] = p.step + 1;
            out["progress"] = {{"kind", capacity::StepKindWord(p.kind)},
                               {"step_elapsed_s", std::round(p.stepElapsedS * 10) / 10},
                               {"next_end", p.nextEnd.toStdString()},
                               {"step_progress", p.stepProgress ? schema::Json(*p.stepProgress) : schema::Json()},
                               {"elapsed_s", std::round(p.elapsedS * 10) / 10},
                               {"cycle", p.cycle}};
        }
    } else if (outcome_) {
        out["state"] = "finished";
        out["step"] = outcome_->endStep >= 0 ? schema::Json(outcome_->endStep + 1) : schema::Json();
        schema::Json steps = schema::Json::array();
        for (const capacity::StepResult& r : outcome_->steps) {
            steps.push_back({{"step", r.index + 1},
                             {"kind", capacity::StepKindWord(r.kind)},
                             {"ended_by", capacity::EndCauseWord(r.cause)},
                             {"duration_s", std::round(r.DurationS() * 10) / 10},
                             {"capacity_ah", r.capacityAh}});
        }
        out["outcome"] = {{"ended_by", capacity::EndCauseWord(outcome_->cause)}, {"step_results", std::move(steps)}};
    }
    return out;
}

} // namespace loadpanel::web
