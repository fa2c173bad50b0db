/*
 * Works out how many bytes a request's normal reply has, and from that whether a received frame is
 * whole; it also picks out exception replies and their codes. The length is computed from the
 * request alone, after its CRC has been checked. The public functions take frames or transcripts;
 * transcripts are first parsed into stack buffers, and both kinds end in the same helpers. A text
 * that does not parse gives false or nothing.
 */
#include "reply_length.h"

#include "transcript.h"

#include <array>

namespace loadpanel::protocol {

namespace {

constexpr std::size_t kRequestBytes = 8;        // read and single write: address, function, two words, CRC
constexpr std::size_t kWriteEchoBytes = 8;      // address, function, register, count or value, CRC
constexpr std::size_t kLongestFrame = 256;      // Modbus RTU
constexpr std::size_t kReadReplyOverhead = 5;   // address, function, byte count, CRC
constexpr std::size_t kMultipleWriteHeader = 7; // address, function, register, count, byte count

// A frame held in a transcript, parsed onto the stack; nothing when the text is not one.
struct ParsedFrame {
    std::array<std::uint8_t, kLongestFrame> bytes{};
    std::size_t count = 0;
};

bool Parse(const std::string& text, ParsedFrame& frame) {
    // Meaningful only when the parse succeeds: the division drops a partial group, which
    // ParseTranscript then refuses.
    frame.count = text.size() / kTranscriptGroupWidth;
    return ParseTranscript(text, frame.bytes.data(), frame.bytes.size());
}

std::size_t WordAt(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::size_t>(bytes[at]) << 8 | bytes[at + 1];
}

std::size_t ReplyLengthFor(const std::uint8_t* request, std::size_t count) {
    if (count < 4 || !CrcMatches(request, count)) {
        return 0;
    }
    switch (request[1]) {
    case kReadHoldingRegisters:
        // The register count is the word at byte 4: 18 registers give 5 + 36 = 41 bytes.
        return count == kRequestBytes ? kReadReplyOverhead + 2 * WordAt(request, 4) : 0;
    case kWriteSingleRegister:
        return count == kRequestBytes ? kWriteEchoBytes : 0;
    case kWriteMultipleRegisters:
        // The first test makes sure byte 6 exists before it is read. A byte count of 10 needs a
        // request of 7 + 10 + 2 = 19 bytes.
        return count >= kMultipleWriteHeader + 2 && count == kMultipleWriteHeader + request[6] + 2 ? kWriteEchoBytes
                                                                                                   : 0;
    default:
        return 0;
    }
}

bool Complete(const std::uint8_t* request, std::size_t requestCount, const std::uint8_t* received, std::size_t count) {
    const std::size_t normal = ReplyLengthFor(request, requestCount);
    // 0 means the request was not recognised; at least two bytes are needed to read the function
    // byte.
    if (normal == 0 || count < 2) {
        return false;
    }
    const bool exception = received[1] == (request[1] | kExceptionFlag);
    // The length must match exactly, so a frame with extra bytes is not complete. The address is
    // not compared, which lets JudgeExchange recognise a reply from another module.
    return count == (exception ? kExceptionReplyBytes : normal) && CrcMatches(received, count);
}

} // namespace

std::size_t ReplyLengthFor(const Frame& request) {
    return ReplyLengthFor(request.data(), request.size());
}

bool ReplyComplete(const Frame& request, const std::uint8_t* received, std::size_t count) {
    return Complete(request.data(), request.size(), received, count);
}

bool ReplyComplete(const std::string& sendText, const std::string& receiveText) {
    ParsedFrame request;
    ParsedFrame reply;
    return Parse(sendText, request) && Parse(receiveText, reply) &&
           Complete(request.bytes.data(), request.count, reply.bytes.data(), reply.count);
}

namespace {

std::optional<std::uint8_t> ExceptionReplyCode(const std::uint8_t* request, std::size_t requestCount,
                                               const std::uint8_t* received, std::size_t count) {
    // Unlike Complete, this compares the address. The length test comes before the received bytes
    // are read.
    if (requestCount < 2 || count != kExceptionReplyBytes || received[0] != request[0] ||
        received[1] != (request[1] | kExceptionFlag) || !CrcMatches(received, count)) {
        return std::nullopt;
    }
    return received[2];
}

} // namespace

std::optional<std::uint8_t> ExceptionCodeOf(const Frame& request, const std::uint8_t* received, std::size_t count) {
    return ExceptionReplyCode(request.data(), request.size(), received, count);
}

std::optional<std::uint8_t> ExceptionCodeOf(const std::string& sendText, const std::string& receiveText) {
    ParsedFrame request;
    ParsedFrame reply;
    if (!Parse(sendText, request) || !Parse(receiveText, reply)) {
        return std::nullopt;
    }
    return ExceptionReplyCode(request.bytes.data(), request.count, reply.bytes.data(), reply.count);
}

std::string ExceptionText(std::uint8_t code) {
    switch (code) {
    case kIllegalFunction:
        return "illegal function";
    case kIllegalDataAddress:
        return "illegal data address";
    case kIllegalDataValue:
        return "illegal data value";
    default:
        return "exception " + std::to_string(code);
    }
}

} // namespace loadpanel::protocol
