/*
 * Turns the page's JSON into test settings and runs one capacity test at a time with them.
 * ReadTestFields puts the keys through the command line parser, and the settings it yields go to
 * Start, which drops the previous run's objects, builds new ones in Make, then starts the poll
 * timer and the controller. The controller's signals stop the timer, store the summary or the
 * failure text and emit changed; Json reads that stored state and the live controller on request.
 */
#include "serve_capacity.h"

#include "arguments.h"
#include "event_json.h"
#include "summary.h"

#include <QDateTime>
#include <QDir>

#include <cmath>
#include <cstdio>

namespace loadpanel::web {

namespace {

// Each field and the loadctl test option that checks it.
struct Field {
    const char* key;
    const char* option;
    // True when the JSON value must be a string, false when it must be a number.
    bool text;
};
constexpr Field kFields[] = {
    {"label", "--label", true},
    {"rated_mah", "--rated", false},
    {"current_a", "--current", false},
    {"cutoff_v", "--cutoff", false},
    {"power_limit_w", "--power", false},
    {"stop_voltage_v", "--stop-voltage", false},
    {"stop_capacity_ah", "--stop-capacity", false},
    {"stop_energy_wh", "--stop-energy", false},
    {"stop_time_s", "--stop-time", false},
    {"stop_temperature_c", "--stop-temperature", false},
};

// Fixed notation keeps exponents out of the option text, then trailing zeros and a bare point are
// cut: 2.5 prints as 2.500000 and becomes 2.5, and 3 prints as 3.000000 and becomes 3.
std::string NumberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// Puts a command word and a fixed --port before the options so that the parser sees a whole line;
// ReadTestFields never reads that port back.
cli::ParsedArguments Parsed(const std::vector<std::string>& options) {
    std::vector<std::string> line{"test", "--port", "/dev/null"};
    line.insert(line.end(), options.begin(), options.end());
    return cli::ParseArguments(line);
}

} // namespace

// Returns at the first fault with field and error set; settings is filled only once every check
// has passed.
TestFields ReadTestFields(const schema::Json& body) {
    TestFields fields;
    if (!body.is_object()) {
        fields.field = "body";
        fields.error = "the body must be a JSON object";
        return fields;
    }
    std::vector<std::string> all;
    for (const auto& [key, value] : body.items()) {
        const Field* field = nullptr;
        for (const Field& f : kFields) {
            field = key == f.key ? &f : field;
        }
        if (field == nullptr) {
            // Cutting the echoed key to 32 bytes bounds the length of the error text.
            fields.field = key.substr(0, 32);
            fields.error = "unknown key " + fields.field;
            return fields;
        }
        // Tested after the key lookup, so an unknown key is refused even when its value is null.
        if (value.is_null()) {
            continue;
        }
        std::string text;
        if (field->text && value.is_string()) {
            text = value.get<std::string>();
        } else if (!field->text && value.is_number() && !value.is_boolean()) {
            // The parser takes text, so the number is written out again; JSON integers pass here
            // too.
            text = NumberText(value.get<double>());
        } else if (std::string(field->key) == "stop_temperature_c" && value == "off") {
            // The one numeric key that also accepts a string, and only this exact word.
            text = "off";
        } else {
            fields.field = key;
            fields.error = key + (field->text ? " must be a string" : " must be a number");
            return fields;
        }
        // Each on its own first, so the answer names the field at fault.
        const cli::ParsedArguments one = Parsed({field->option, text});
        if (one.kind != cli::ParsedArguments::Kind::Run) {
            fields.field = key;
            fields.error = one.error;
            return fields;
        }
        all.push_back(field->option);
        all.push_back(text);
    }
    // Options that pass alone may still be refused together; such an error belongs to no single
    // key, so it is reported under body.
    const cli::ParsedArguments parsed = Parsed(all);
    if (parsed.kind != cli::ParsedArguments::Kind::Run) {
        fields.field = "body";
        fields.error = parsed.error;
        return fields;
    }
    const cli::Invocation& in = parsed.invocation;
    capacity::CapacitySettings settings;
    settings.label = in.label;
    settings.ratedCapacityMah = in.ratedMah;
    // The optional values fall back here to 1.0 A, 3.0 V and 25.0 W when the parser leaves them
    // empty.
    settings.currentA = in.current.value_or(1.0);
    settings.cutoffV = in.cutoff.value_or(3.0);
    settings.powerLimitW = in.power.value_or(25.0);
    settings.rules = in.rules;
    fields.settings = settings;
    return fields;
}

// The link and the bus are held by reference and must outlive this object. The timer is only
// configured here; Start sets it going.
ServeCapacity::ServeCapacity(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries,
                             std::uint8_t address, std::string folder, int intervalMs, QObject* parent)
    : QObject(parent), link_(link), bus_(bus), baud_(baud), timeoutMs_(timeoutMs), retries_(retries), address_(address),
      folder_(std::move(folder)) {
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(intervalMs);
}

// Stops the test while all members still exist. Afterwards context_, declared last, is destroyed
// first, which cuts its connections before the controller and the module go.
ServeCapacity::~ServeCapacity() {
    if (Running()) {
        controller_->Stop();
    }
}

bool ServeCapacity::Running() const {
    return controller_ && controller_->Busy();
}

// Still names the last test after it has ended, until the next Start replaces the controller.
std::string ServeCapacity::LogName() const {
    return controller_ ? controller_->Settings().logName : std::string();
}

// The controller is built on the module, so the module comes first. The signals are connected
// before Start calls the controller, so one emitted during that call is not missed.
void ServeCapacity::Make() {
    module_ = std::make_unique<cli::BusCapacityModule>(link_, bus_, baud_, timeoutMs_, retries_, address_,
                                                       QString::fromStdString(folder_));
    // The connection ends with this module, so the timer never drives one from an earlier test.
    QObject::connect(&poll_, &QTimer::timeout, module_.get(), &cli::BusCapacityModule::PollDue);
    controller_ = std::make_unique<runcontrol::CapacityController>(*module_, runcontrol::ReportWriter());
    const QString helper = cli::ReportHelperPath();
    controller_->SetReportStarter([this, helper](const capacity::CapacityFiles& files, const capacity::Summary& summary,
                                                 std::function<void(const QString&)> done) {
        // Storing the helper in report_ keeps it alive after this callback returns.
        report_ = std::make_unique<cli::ReportHelperRun>(helper, files, summary.reason, "en", std::move(done));
    });
    connect(controller_.get(), &runcontrol::CapacityController::started, &context_, [this] {
        schema::Json e = schema::EventJson("test_start", address_, QDateTime::currentMSecsSinceEpoch(), std::nullopt);
        e["settings"] = schema::Json::parse(capacity::SettingsJson(controller_->Settings()));
        emit event(QByteArray::fromStdString(schema::Compact(e)));
        emit changed();
    });
    connect(controller_.get(), &runcontrol::CapacityController::failedToStart, &context_,
            [this](const QString& problem) {
                failure_ = problem.toStdString();
                // Start has already set the timer going by the time this can arrive.
                poll_.stop();
                emit changed();
            });
    connect(controller_.get(), &runcontrol::CapacityController::finished, &context_,
            [this](const capacity::Summary& summary, const QString&) {
                poll_.stop();
                // Stored before event and changed go out, so a slot that reacts to them finds
                // summary_ set.
                summary_ = capacity::SummaryJson(summary);
                schema::Json e =
                    schema::EventJson("test_stop", address_, QDateTime::currentMSecsSinceEpoch(), std::nullopt);
                e["summary"] = schema::Json::parse(*summary_);
                emit event(QByteArray::fromStdString(schema::Compact(e)));
                emit changed();
            });
    connect(module_.get(), &runcontrol::CapacityModule::reading, &context_, [this] { emit changed(); });
}

// A controller that fails to start says so through failedToStart, which shows up as the error in
// Json, not in this return value.
std::string ServeCapacity::Start(const capacity::CapacitySettings& settings) {
    if (Running()) {
        return "a capacity test runs already";
    }
    summary_.reset();
    failure_.clear();
    report_.reset();
    // The controller goes before the module it was built on.
    controller_.reset();
    module_.reset();
    Make();
    // The timer starts first so that a failedToStart emitted inside the next call can stop it; in
    // the other order polling would go on after the failure.
    poll_.start();
    controller_->Start(settings);
    return {};
}

bool ServeCapacity::Stop() {
    if (!Running()) {
        return false;
    }
    controller_->Stop();
    return true;
}

// The state is idle before the first test and also after a failed start, which adds an error key.
schema::Json ServeCapacity::Json() const {
    schema::Json out{
        {"state", "idle"}, {"address", address_}, {"settings", nullptr}, {"progress", nullptr}, {"summary", nullptr}};
    if (!controller_) {
        return out;
    }
    if (!failure_.empty()) {
        out["error"] = failure_;
    }
    if (Running()) {
        out["state"] = "running";
    } else if (summary_) {
        out["state"] = "finished";
        out["summary"] = schema::Json::parse(*summary_);
    }
    if (Running() || summary_) {
        out["settings"] = schema::Json::parse(capacity::SettingsJson(controller_->Settings()));
    }
    // Progress stays null until the run has its first reading.
    if (Running() && controller_->Run() != nullptr && controller_->Run()->Count() > 0) {
        const protocol::Measurement& m = controller_->Run()->Last();
        // Elapsed time is rounded to tenths of a second, so 12.34 becomes 12.3.
        out["progress"] = {{"elapsed_s", std::round(controller_->ElapsedS() * 10) / 10},
                           {"capacity_ah", m.CapacityAh()},
                           {"energy_wh", m.EnergyWh()},
                           {"voltage_v", m.VoltageV()},
                           {"current_a", m.CurrentA()}};
    }
    return out;
}

} // namespace loadpanel::web
