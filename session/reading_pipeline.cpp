/*
 * Decodes replies, appends their measurements to a store and announces each one with its events.
 * Both forms of Take differ only in the decoder and meet in Keep, which fills one reused record,
 * links it to the stored measurement before it and emits it last. LineReadings holds such a
 * pipeline per address.
 */
#include "reading_pipeline.h"

namespace loadpanel::session {

namespace {

constexpr protocol::MeasurementEvents kTrips =
    protocol::kEventTripUvlo | protocol::kEventTripOpp | protocol::kEventTripOtp;

} // namespace

ReadingPipeline::ReadingPipeline(std::uint8_t address, FirstReading first, QObject* parent)
    : QObject(parent), address_(address), first_(first) {}

const AcceptedReading* ReadingPipeline::Take(std::uint8_t address, const std::string& replyText,
                                             std::int64_t acceptedMs) {
    return Keep(address, protocol::DecodeReply(replyText), acceptedMs);
}

const AcceptedReading* ReadingPipeline::Take(std::uint8_t address, const std::uint8_t* reply, std::size_t count,
                                             std::int64_t acceptedMs) {
    return Keep(address, protocol::DecodeReply(reply, count), acceptedMs);
}

const AcceptedReading* ReadingPipeline::Keep(std::uint8_t address, std::optional<protocol::Reading> reading,
                                             std::int64_t acceptedMs) {
    // A reply that does not decode leaves the store and the last reading as they were, and no
    // signal goes out.
    if (!reading) {
        return nullptr;
    }
    if (!last_) {
        last_.emplace();
    }
    AcceptedReading& taken = *last_;
    taken.address = address;
    // Must come before the move below, which empties the registers' owner.
    taken.measurement = protocol::MeasurementOf(reading->registers, acceptedMs);
    taken.reading = std::move(*reading);
    taken.events = store_.Append(taken.measurement);
    // Size 1 after the append means this is the first reading; its trip bits are cleared and its
    // other events stay.
    if (store_.size() == 1 && first_ == FirstReading::kTripIsState) {
        taken.events &= static_cast<protocol::MeasurementEvents>(~kTrips);
    }
    // The store keeps its readings in fixed blocks: the one before stays where it is.
    taken.previous = store_.size() > 1 ? &store_[store_.size() - 2] : nullptr;
    // Emitted once the record is complete, as directly connected slots run before Take returns.
    emit accepted(taken);
    return &taken;
}

ReadingPipeline& LineReadings::For(std::uint8_t address) {
    // Indexing adds an empty entry for a new address, filled just below; Find looks up without
    // adding one.
    std::unique_ptr<ReadingPipeline>& module = modules_[address];
    if (!module) {
        module = std::make_unique<ReadingPipeline>(address, first_);
    }
    return *module;
}

const ReadingPipeline* LineReadings::Find(std::uint8_t address) const {
    const auto it = modules_.find(address);
    return it == modules_.end() ? nullptr : it->second.get();
}

} // namespace loadpanel::session
