#pragma once
// A capacity test started from the page: the controller loadctl test uses, on the line's one bus, with the test's
// fields checked by loadctl test's own option rules, and its state, progress and summary as JSON for the page.

#include "bus.h"
#include "bus_capacity_module.h"
#include "capacity_controller.h"
#include "link.h"
#include "reading_json.h"
#include "report_helper.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace loadpanel::web {

// What the page's test fields come to: the settings, or the field at fault and why.
struct TestFields {
    std::optional<capacity::CapacitySettings> settings;
    std::string field;
    std::string error;
};

// {"label": …, "rated_mah": …, "current_a": …, "cutoff_v": …, "power_limit_w": …, "stop_voltage_v": …,
// "stop_capacity_ah": …, "stop_energy_wh": …, "stop_time_s": …, "stop_temperature_c": …}; null for a key not set.
TestFields ReadTestFields(const schema::Json& body);

class ServeCapacity : public QObject {
    Q_OBJECT

public:
    ServeCapacity(session::Link& link, session::Bus& bus, int baud, int timeoutMs, int retries, std::uint8_t address,
                  std::string folder, int intervalMs, QObject* parent = nullptr);
    ~ServeCapacity() override;

    bool Running() const;
    // Empty when it began, else why not (a test runs already).
    std::string Start(const capacity::CapacitySettings& settings);
    // False when no test runs.
    bool Stop();
    // As GET /api/test answers.
    schema::Json Json() const;
    // The names the test's files begin with, once it has begun.
    std::string LogName() const;

signals:
    // test_start and test_stop, as the event schema's JSON; and each change the page shows.
    void event(const QByteArray& json);
    void changed();

private:
    void Make();

    session::Link& link_;
    session::Bus& bus_;
    int baud_;
    int timeoutMs_;
    int retries_;
    std::uint8_t address_;
    std::string folder_;
    QTimer poll_;
    std::unique_ptr<cli::BusCapacityModule> module_;
    std::unique_ptr<runcontrol::CapacityController> controller_;
    std::unique_ptr<cli::ReportHelperRun> report_;
    std::optional<std::string> summary_; // the finished test's summary JSON
    std::string failure_;                // why the last start failed
    QObject context_;
};

} // namespace loadpanel::web
