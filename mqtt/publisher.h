#pragma once
// A bench on the broker: one connection, and for each module address its state, readings and events; with
// control on, the commands on .../set, each checked, carried out through a ControlTarget and answered on
// .../reply. It lives on the session's thread and never waits for the network.

#include "control.h"
#include "measurement.h"
#include "payloads.h"
#include "preset_limits.h"
#include "reading_json.h"
#include "settings.h"
#include "topics.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace loadpanel::mqtt {

class BrokerClient;

class Publisher : public QObject {
    Q_OBJECT
public:
    // control may be null; commands are then refused as with control off.
    Publisher(BrokerSettings settings, ControlTarget* control, QObject* parent = nullptr);
    ~Publisher() override;

    // Checks the settings, reads the password and starts connecting in the background. Gives what is wrong,
    // or "" when it runs. Readings published before the connection is up wait in the queue.
    QString Start();
    // "offline", a short wait for the queue to drain, and a clean disconnect.
    void Stop();

    // A reading with its events and the module's reading before (null for the first), as the session's
    // pipeline gives them; baudRegister is register 16 as read, the module's baud code.
    void PublishMeasurement(int address, const protocol::Measurement& m, protocol::MeasurementEvents events,
                            const protocol::Measurement* previous, const protocol::Presets& presets,
                            std::uint16_t baudRegister);
    // While a module is polled, a reading more than a gap late marks it as not answering.
    void SetPolling(int address, bool polling);
    // The test's settings and its summary, as their files hold them (JSON text).
    void PublishCapacityStart(int address, const std::string& settingsJson);
    void PublishCapacityStop(int address, const std::string& summaryJson);
    // A discharge program's step began or ended: `step` counted from 1, `kind` its word ("cp"), `cause` the word of
    // what ended it. The state carries the step under way until the program's test_stop.
    void PublishStepStart(int address, int step, const std::string& kind);
    void PublishStepEnd(int address, int step, const std::string& kind, const std::string& cause, double durationS,
                        double capacityAh, double energyWh);

    bool Connected() const { return connected_; } // as this thread has been told
    ControlMode Control() const { return controlMode_; }
    std::uint64_t Dropped() const { return droppedTotal_; } // readings the full queue refused
    // Messages the broker has not acknowledged; after Stop, those that never reached it.
    std::size_t Unsent() const;

signals:
    void connectionChanged(bool up, const QString& why);
    void diagnosticLine(const QString& line); // connection changes and every command with its answer
    void benchInUse(const QString& bench);    // at connect, the bench's status already said online

private:
    static constexpr const char* kCapacityIdle = "idle";
    static constexpr const char* kCapacityRunning = "running";
    static constexpr const char* kCapacityFinished = "finished";

    struct Module {
        std::uint64_t seq = 0;
        std::optional<std::int64_t> lastMs; // the last reading published
        schema::Json lastReading;           // null until the first reading
        bool polling = false;
        std::int64_t pollingSinceMs = 0;
        bool silent = false;
        const char* test = kCapacityIdle; // one of the three words below
        int step = 0;                     // a program's step under way, from 1; 0 for none
        std::string stepKind;
        std::uint64_t dropped = 0; // not yet told in a "dropped" event
        bool announced = false;    // discovery sent on this connection
        std::unique_ptr<QTimer> silence;
    };

    Module& ModuleAt(int address);
    void OnConnection(bool up, const QString& why);
    void OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void OnStatus(const std::string& payload, bool retained);
    void Answer(int address, const std::string& id, const std::string& word, const std::string& error,
                const std::string& payload);
    void PublishEvent(int address, const schema::Json& event);
    // A test's start or stop: the test state, then the event carrying the JSON text under key.
    void PublishCapacityEvent(int address, const char* state, const char* word, const char* key,
                              const std::string& json);
    void PublishState(int address, Module& module);
    void PublishDropped(int address, Module& module);
    void Announce(int address, Module& module);
    void OnSilence(int address);
    bool CapacityRunningHere(int address) const;

    BrokerSettings settings_;
    Topics topics_;
    ControlTarget* control_;
    ControlMode controlMode_ = ControlMode::Off;
    std::unique_ptr<BrokerClient> client_;
    std::map<int, Module> modules_;
    std::uint64_t droppedTotal_ = 0;
    bool connected_ = false;
    int connects_ = 0;
};

} // namespace loadpanel::mqtt
