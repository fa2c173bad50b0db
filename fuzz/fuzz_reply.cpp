// Feeds arbitrary received bytes to the reply check and the decoder, as the receive path would.
#include "modbus.h"
#include "reply.h"
#include "requests.h"
#include "transcript.h"

#include <cstddef>
#include <cstdint>
#include <string>

using loadpanel::protocol::AddressChangeRequest;
using loadpanel::protocol::AppendTranscript;
using loadpanel::protocol::CrcMatches;
using loadpanel::protocol::DataClearRequest;
using loadpanel::protocol::DecodeReply;
using loadpanel::protocol::JudgeReply;
using loadpanel::protocol::kReadBlockRegisters;
using loadpanel::protocol::kReadHoldingRegisters;
using loadpanel::protocol::OutputSwitchRequest;
using loadpanel::protocol::PresetBlockWrite;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::Reading;
using loadpanel::protocol::ReplyVerdict;
using loadpanel::protocol::TranscriptOf;

namespace {

std::string RequestFor(std::uint8_t selector, std::uint8_t slave) {
    switch (selector % 5) {
    case 0:
        return TranscriptOf(ReadBlockRequest(slave));
    case 1:
        return TranscriptOf(OutputSwitchRequest(slave, 1));
    case 2:
        return TranscriptOf(DataClearRequest(slave));
    case 3:
        return TranscriptOf(AddressChangeRequest(slave));
    default:
        return TranscriptOf(PresetBlockWrite(slave, 2000, 270, 2500, 1, 0));
    }
}

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string sendText = RequestFor(data[0], data[1]);
    const std::uint8_t* received = data + 2;
    const std::size_t count = size - 2;

    // Arrival in two pieces must give the same text and the same verdict as one arrival.
    std::string whole;
    AppendTranscript(whole, received, count);
    std::string pieces;
    AppendTranscript(pieces, received, count / 2);
    AppendTranscript(pieces, received + count / 2, count - count / 2);
    Require(whole == pieces);

    const ReplyVerdict verdict = JudgeReply(sendText, whole);
    if (verdict == ReplyVerdict::Accepted) {
        // Nothing corrupted gets through: the CRC holds and the reply answers this request.
        Require(count >= 4 && CrcMatches(received, count));
        Require(whole.compare(0, 5, sendText, 0, 5) == 0);
        const std::optional<Reading> reading = DecodeReply(whole);
        Require(reading.has_value() == (received[1] == kReadHoldingRegisters));
        if (reading) {
            Require(count == 41 && received[2] == 36);
            for (int j = 0; j < kReadBlockRegisters; ++j) {
                const unsigned expected = static_cast<unsigned>(received[3 + 2 * j]) << 8 | received[4 + 2 * j];
                Require(reading->registers[static_cast<std::size_t>(j)] == expected);
            }
        }
    }

    // The decoder must also survive text that never came from the receive path.
    const std::string raw(reinterpret_cast<const char*>(received), count);
    (void)DecodeReply(raw);
    return 0;
}
