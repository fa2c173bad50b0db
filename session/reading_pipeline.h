#pragma once
// The one way from an accepted read-block reply to whatever uses it: decoded once into the protocol's texts and
// the numbers, its events derived once against the module's reading before, kept once in the module's store,
// and handed with its events to every consumer (the window, the log, the chart, a capacity test, the broker,
// loadctl's outputs).

#include "measurement.h"
#include "measurement_store.h"
#include "reply.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace loadpanel::session {

// One accepted reading as every consumer takes it.
struct AcceptedReading {
    std::uint8_t address = 0;
    protocol::Reading reading;                                 // the texts: the window and the workbook
    protocol::Measurement measurement;                         // the numbers: everything after the display
    protocol::MeasurementEvents events = protocol::kEventNone; // since the module's reading before
    const protocol::Measurement* previous = nullptr;           // that reading in the store; null for the first
};

// One module's readings: its store and its last reading. The window's session keeps one for the module on its
// port, whatever Slave ID it is at, as its chart draws one line; a shared line keeps one per address.
class ReadingPipeline : public QObject {
    Q_OBJECT

public:
    // What a protection the module already shows at its first reading is. The window's session marks it, as
    // its chart and data file always have; loadctl's commands take it as the state they found, so a watch
    // begun on a tripped module reports no trip of its own.
    enum class FirstReading { kMarksItsTrip, kTripIsState };

    explicit ReadingPipeline(std::uint8_t address = 0, FirstReading first = FirstReading::kMarksItsTrip,
                             QObject* parent = nullptr);

    // Decodes an accepted read-block reply to `address`, keeps it and tells it; null when it does not decode (a
    // write's echo). The reading stays valid until the next one.
    const AcceptedReading* Take(std::uint8_t address, const std::string& replyText, std::int64_t acceptedMs);
    const AcceptedReading* Take(const std::string& replyText, std::int64_t acceptedMs) {
        return Take(address_, replyText, acceptedMs);
    }
    // The same on the reply's bytes.
    const AcceptedReading* Take(std::uint8_t address, const std::uint8_t* reply, std::size_t count,
                                std::int64_t acceptedMs);

    std::uint8_t Address() const { return address_; }
    // Every reading kept, in the order accepted.
    const protocol::MeasurementStore& Readings() const { return store_; }
    // The last reading taken, null before the first.
    const AcceptedReading* Last() const { return last_ ? &*last_ : nullptr; }

signals:
    // Every reading taken, with its events; Readings() holds it already.
    void accepted(const loadpanel::session::AcceptedReading& reading);

private:
    const AcceptedReading* Keep(std::uint8_t address, std::optional<protocol::Reading> reading,
                                std::int64_t acceptedMs);

    std::uint8_t address_;
    FirstReading first_;
    protocol::MeasurementStore store_;
    std::optional<AcceptedReading> last_;
};

// The modules of one shared line, a pipeline each, made on first use.
class LineReadings {
public:
    explicit LineReadings(ReadingPipeline::FirstReading first = ReadingPipeline::FirstReading::kTripIsState)
        : first_(first) {}

    ReadingPipeline& For(std::uint8_t address);
    const ReadingPipeline* Find(std::uint8_t address) const;

private:
    ReadingPipeline::FirstReading first_;
    std::map<std::uint8_t, std::unique_ptr<ReadingPipeline>> modules_;
};

} // namespace loadpanel::session
