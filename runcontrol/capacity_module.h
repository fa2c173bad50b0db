#pragma once
// What a capacity test needs of the module: a few commands, each answered by stepDone, the readings, and the
// port. The window's session and loadctl each supply one.

#include "measurement.h"
#include "measurement_store.h"
#include "preset_limits.h"

#include <QObject>
#include <QString>
#include <optional>
#include <string>

namespace loadpanel::runcontrol {

struct PresetSet {
    protocol::Presets presets;
    int baudCode = 0; // sent back as read, so the module's line speed never changes
    bool outputOn = false;
};

class CapacityModule : public QObject {
    Q_OBJECT

public:
    enum class Step { kRead, kPresets, kClear, kOutput };
    using QObject::QObject;

    // Each ends with stepDone for its step: kRead after its reading, kClear after the re-read that follows
    // the clear.
    virtual void Read() = 0;
    virtual void WritePresets(const PresetSet& presets) = 0;
    virtual void ClearCounters() = 0;
    virtual void SwitchOutput(bool on) = 0;

    virtual void SetPolling(bool on) = 0;
    // The log the readings go to; false with the reason when it could not begin. `fileName` comes back as the
    // name the log took: NAME_2 when NAME was taken.
    virtual bool BeginLog(std::string& fileName, QString& problem) = 0;
    // Saves it; "" or what went wrong.
    virtual QString SaveLog() = 0;
    virtual std::string LogFolder() const = 0;
    // The next reading's row in the data file carries this event word ("test_start", "test_stop").
    virtual void MarkNextReading(const char* word) = 0;
    // Opens the port again after it was lost; true when open.
    virtual bool Reconnect() = 0;
    // Where the module's readings are kept, each once: a test's readings are a stretch of it.
    virtual const protocol::MeasurementStore& Readings() const = 0;
    // How many times faster than real time the module's clock runs, when it is known to be a simulation.
    virtual std::optional<double> SimulatedClock() const { return std::nullopt; }

signals:
    // A reading kept: Readings().back(), with its events since the reading before.
    void reading(const loadpanel::protocol::Measurement& measurement, int baudCode,
                 loadpanel::protocol::MeasurementEvents events);
    void stepDone(loadpanel::runcontrol::CapacityModule::Step step, bool ok, const QString& problem);
    void deviceLost();
};

} // namespace loadpanel::runcontrol
