/*
 * Builds consistent sample readings and started publishers for the broker tests. Feed appends each
 * reading to a store and passes the resulting events, with the reading before, to the publisher.
 */
#include "bench_support.h"

#include <stdexcept>

namespace loadpanel::mqtt::testing {

protocol::Measurement SampleMeasurement(std::int64_t ms, bool outputOn, std::uint16_t status,
                                        std::uint32_t capacityMah) {
    protocol::Measurement m;
    m.acceptedMs = ms;
    m.currentMa = outputOn ? 1000 : 0;
    m.voltage10mV = 371;
    m.powerMw = outputOn ? 3710 : 0;
    m.capacityMah = capacityMah;
    // Energy and time follow from the capacity at about 3.7 V and 1 A, in whole numbers: 100 mAh
    // gives 370 mWh here and 360 seconds below.
    m.energyMwh = capacityMah * 37 / 10;
    m.resistanceMohm = 85;
    m.temperatureC = 31;
    m.status = status;
    m.dischargeSeconds = capacityMah * 36 / 10;
    m.outputOn = outputOn;
    return m;
}

BrokerSettings SettingsFor(const Broker& broker, const std::string& bench) {
    BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.Port();
    settings.bench = bench;
    return settings;
}

std::unique_ptr<Publisher> StartedPublisher(const BrokerSettings& settings, ControlTarget* control,
                                            bool waitConnected) {
    auto publisher = std::make_unique<Publisher>(settings, control);
    const QString problem = publisher->Start();
    if (!problem.isEmpty()) {
        throw std::runtime_error("publisher did not start: " + problem.toStdString());
    }
    // Waiting has to run Qt's events, which SpinUntil does.
    if (waitConnected && !SpinUntil([&] { return publisher->Connected(); })) {
        throw std::runtime_error("publisher did not connect");
    }
    return publisher;
}

void Feed::Publish(Publisher& publisher, int address, const protocol::Measurement& m,
                   const protocol::Presets& presets) {
    // The first use of a publisher and address pair creates an empty store, so histories never
    // mix.
    protocol::MeasurementStore& store = stores_[{&publisher, address}];
    const protocol::MeasurementEvents events = store.Append(m);
    // The new reading is already in the store, so the one before it is at size() - 2; a first
    // reading passes null.
    publisher.PublishMeasurement(address, m, events, store.size() > 1 ? &store[store.size() - 2] : nullptr, presets,
                                 kSampleBaudCode);
}

} // namespace loadpanel::mqtt::testing
