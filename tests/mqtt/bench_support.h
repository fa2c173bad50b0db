#pragma once
// Readings to publish and a publisher on a test broker.

#include "broker_fixture.h"
#include "control.h"
#include "measurement_store.h"
#include "publisher.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace loadpanel::mqtt::testing {

// A discharging module's reading at ms; the rest as the tests need it.
protocol::Measurement SampleMeasurement(std::int64_t ms, bool outputOn = true, std::uint16_t status = 0,
                                        std::uint32_t capacityMah = 100);

constexpr protocol::Presets kSamplePresets{1000, 300, 2500};
constexpr std::uint16_t kSampleBaudCode = 1; // 9600 baud

BrokerSettings SettingsFor(const Broker& broker, const std::string& bench = "b1");

// A started publisher; waits for its connection when the broker should take it.
std::unique_ptr<Publisher> StartedPublisher(const BrokerSettings& settings, ControlTarget* control = nullptr,
                                            bool waitConnected = true);

// Readings handed to publishers as the session's pipeline hands them: each with its events and the reading
// before, kept per publisher and module address.
class Feed {
public:
    void Publish(Publisher& publisher, int address, const protocol::Measurement& m,
                 const protocol::Presets& presets = kSamplePresets);

private:
    std::map<std::pair<const Publisher*, int>, protocol::MeasurementStore> stores_;
};

// Carries out every command at once and records it; its test flag refuses them.
class RecordingTarget : public ControlTarget {
public:
    bool CapacityRunning(int) const override { return testRunning; }
    void Execute(int address, const ControlCommand& command, std::function<void(const std::string&)> done) override {
        executed.push_back({address, command});
        done(answer);
    }

    struct Call {
        int address;
        ControlCommand command;
    };
    std::vector<Call> executed;
    bool testRunning = false;
    std::string answer; // what the module "says": "" for confirmed
};

} // namespace loadpanel::mqtt::testing
