/*
 * Decides whether the bytes a module sent back answer the request, and turns a read-block reply
 * into the texts and states the window displays. Judging and decoding each come in a form for raw
 * bytes and one for transcripts; the two forms meet in JudgeFrame for the CRC and in ShowRegisters
 * for the texts. JudgeExchange wraps the byte form and explains a refusal more closely. Decoding
 * looks at neither the CRC nor the address, so a reply has to be judged before it is decoded.
 */
#include "reply.h"

#include "modbus.h"
#include "reply_length.h"
#include "transcript.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace loadpanel::protocol {

namespace {

constexpr std::size_t kLongestReply = kReadBlockReplyLength / 3; // 41 bytes
constexpr std::size_t kEchoLength = 24;                          // 8-byte echo of a write
// Counted in transcript characters, three to a byte: 63 stands for 21 bytes and 21 for 7. A
// function-3 reply that passes this list is narrowed to 41 bytes later, in JudgeFrame.
constexpr std::size_t kAcceptedLengths[] = {kReadBlockReplyLength, 63, 57, 51, 45, kEchoLength, 21};
constexpr std::uint8_t kReadBlockByteCount = 2 * kReadBlockRegisters;
constexpr char kReadFunctionDigit = '0' + kReadHoldingRegisters; // second digit of the function code 03

bool LengthAccepted(std::size_t length) {
    for (std::size_t accepted : kAcceptedLengths) {
        if (length == accepted) {
            return true;
        }
    }
    return false;
}

constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// Writes value in decimal, at least minDigits digits, ending just before `end`; returns where it starts.
char* WriteDecimal(char* end, std::uint32_t value, int minDigits) {
    char* at = end;
    // Two digits come off the low end per round: 12345 gives 45, then 23, and leaves 1 for the
    // step below.
    while (value >= 100) {
        const std::uint32_t pair = value % 100;
        value /= 100;
        *--at = kDigitPairs[2 * pair + 1];
        *--at = kDigitPairs[2 * pair];
    }
    if (value >= 10) {
        *--at = kDigitPairs[2 * value + 1];
        *--at = kDigitPairs[2 * value];
    } else {
        *--at = static_cast<char>('0' + value);
    }
    while (end - at < minDigits) {
        *--at = '0';
    }
    return at;
}

// Fixed-point text of value / 10^Decimals with exactly that many decimals, then the unit; built in one go
// so the short texts never touch the heap. `out` is a fresh, empty text.
template <int Decimals, std::size_t UnitSize>
void FixedText(std::string& out, std::uint32_t value, const char (&unit)[UnitSize], int minDigits = 1) {
    static_assert(Decimals == 0 || Decimals == 2 || Decimals == 3, "the register map has no other scale");
    constexpr std::uint32_t kScale = Decimals == 3 ? 1000 : Decimals == 2 ? 100 : 1;
    char text[32];
    // The number grows leftwards from offset 16 and the unit follows it. The longest numbers, such
    // as 4294967.295, take 11 characters, so 16 are enough.
    char* end = text + 16;
    char* at = end;
    if (Decimals > 0) {
        // The fraction goes first because the text is built from its right end. Padding keeps its
        // zeros: 1005 with three decimals gives 005, the point, then 1, so 1.005.
        at = WriteDecimal(end, value % kScale, Decimals);
        *--at = '.';
    }
    at = WriteDecimal(at, value / kScale, minDigits);
    std::memcpy(end, unit, UnitSize - 1);
    out.append(at, static_cast<std::size_t>(end - at) + UnitSize - 1);
}

void TwoDigitText(std::string& out, std::uint16_t value) {
    FixedText<0>(out, value, "", 2);
}

// An unlisted code such as 3 gives nothing, which leaves the label alone, while code 0 gives four
// blanks that clear it.
std::optional<std::string> StatusText(std::uint16_t code) {
    switch (code) {
    case 0:
        return std::string("    ");
    case 1:
        return std::string("UVLO");
    case 2:
        return std::string(" OPP");
    case 4:
        return std::string(" OTP");
    default:
        return std::nullopt;
    }
}

} // namespace

const char* ReplyVerdictText(ReplyVerdict verdict) {
    switch (verdict) {
    case ReplyVerdict::Accepted:
        return "accepted";
    case ReplyVerdict::WrongAddressOrFunction:
        return "wrong address or function";
    case ReplyVerdict::WrongLength:
        return "wrong length";
    case ReplyVerdict::NotTranscript:
        return "malformed transcript";
    case ReplyVerdict::BadCrc:
        return "bad CRC";
    case ReplyVerdict::BadByteCount:
        return "bad byte count";
    case ReplyVerdict::NoReply:
        return "no reply";
    case ReplyVerdict::Incomplete:
        return "incomplete reply";
    case ReplyVerdict::Exception:
        return "exception";
    case ReplyVerdict::WrongAddress:
        return "reply from another address";
    }
    return "unknown";
}

namespace {

// JudgeReply past its address, function and length checks: the CRC and the read block's shape.
ReplyVerdict JudgeFrame(const std::uint8_t* bytes, std::size_t count) {
    if (!CrcMatches(bytes, count)) {
        return ReplyVerdict::BadCrc;
    }
    // A function-3 reply must carry the whole block; shorter ones would fill the displays from CRC digits.
    if (bytes[1] == kReadHoldingRegisters) {
        if (count != kLongestReply) {
            return ReplyVerdict::WrongLength;
        }
        if (bytes[2] != kReadBlockByteCount) {
            return ReplyVerdict::BadByteCount;
        }
    }
    return ReplyVerdict::Accepted;
}

} // namespace

ReplyVerdict JudgeReply(const Frame& request, const std::uint8_t* received, std::size_t count) {
    // The sizes are tested first so that both indexed bytes exist. An exception reply has a
    // changed function byte and ends here too, which is why JudgeExchange looks for one
    // beforehand.
    if (request.size() < 2 || count < 2 || received[0] != request[0] || received[1] != request[1]) {
        return ReplyVerdict::WrongAddressOrFunction;
    }
    if (!LengthAccepted(count * kTranscriptGroupWidth)) {
        return ReplyVerdict::WrongLength;
    }
    return JudgeFrame(received, count);
}

ReplyVerdict JudgeReply(const std::string& sendText, const std::string& receiveText) {
    // Five characters cover the first two groups, as in "01 03", so address and function are
    // compared at once.
    if (sendText.size() < 5 || receiveText.size() < 5 || std::memcmp(receiveText.data(), sendText.data(), 5) != 0) {
        return ReplyVerdict::WrongAddressOrFunction;
    }
    const std::size_t length = receiveText.size();
    // Every accepted length is a multiple of three and at most 123, so past this point the buffer
    // is large enough and only a malformed group can make the parse fail.
    if (!LengthAccepted(length)) {
        return ReplyVerdict::WrongLength;
    }
    std::uint8_t bytes[kLongestReply];
    if (!ParseTranscript(receiveText, bytes, kLongestReply)) {
        return ReplyVerdict::NotTranscript;
    }
    return JudgeFrame(bytes, length / kTranscriptGroupWidth);
}

ReplyVerdict JudgeExchange(const Frame& request, const std::uint8_t* received, std::size_t count) {
    if (count == 0) {
        return ReplyVerdict::NoReply;
    }
    if (ExceptionCodeOf(request, received, count)) {
        return ReplyVerdict::Exception;
    }
    const ReplyVerdict verdict = JudgeReply(request, received, count);
    if (verdict == ReplyVerdict::Accepted) {
        return verdict;
    }
    if (ReplyComplete(request, received, count)) {
        // A whole frame with a good CRC: from another module, or not an answer to this request.
        return request.empty() || received[0] != request[0] ? ReplyVerdict::WrongAddress : verdict;
    }
    if (verdict == ReplyVerdict::BadCrc) {
        return verdict;
    }
    // With 30 of 41 bytes the verdict becomes Incomplete. An unrecognised request has an expected
    // length of 0, which no count is below, so its verdict stays.
    return count < ReplyLengthFor(request) ? ReplyVerdict::Incomplete : verdict;
}

namespace {

// Fills the texts the window shows from the block's registers.
void ShowRegisters(Reading& reading) {
    const auto& r = reading.registers;
    FixedText<3>(reading.aiShow[0], r[RegCurrent], "A");
    FixedText<2>(reading.aiShow[1], r[RegVoltage], "V");
    FixedText<3>(reading.aiShow[2], r[RegPower], "W");
    // The high word is widened before the shift, because a 16-bit value would be promoted to a
    // signed int and could overflow. High 1 and low 2 make 65538, shown as 65.538AH.
    const std::uint32_t capacity = static_cast<std::uint32_t>(r[RegCapacityHigh]) << 16 | r[RegCapacityLow];
    const std::uint32_t energy = static_cast<std::uint32_t>(r[RegEnergyHigh]) << 16 | r[RegEnergyLow];
    FixedText<3>(reading.aiShow[3], capacity, "AH");
    FixedText<3>(reading.aiShow[4], energy, "WH");
    FixedText<0>(reading.aiShow[5], r[RegResistance], "MR");
    FixedText<0>(reading.aiShow[7], r[RegTemperature], "\u2103");
    reading.status = StatusText(r[RegStatus]);
    TwoDigitText(reading.dischargeTime[0], r[RegHours]);
    TwoDigitText(reading.dischargeTime[1], r[RegMinutes]);
    TwoDigitText(reading.dischargeTime[2], r[RegSeconds]);
    FixedText<3>(reading.setCurrent, r[RegSetCurrent], "");
    FixedText<2>(reading.setVoltage, r[RegSetVoltage], "");
    // Set power counts in 10 mW and measured power in mW, so 2500 reads 25.00 here but 2.500W
    // above.
    FixedText<2>(reading.setPower, r[RegSetPower], "");
    if (r[RegBaudCode] < kBaudCodes) {
        reading.baudCode = r[RegBaudCode];
    }
    // A value past the signed 16-bit range cannot be an output state; it reads as off, which is what it shows.
    const std::uint16_t output = r[RegOutput];
    reading.powerState = output <= 32767 ? static_cast<std::int16_t>(output) : std::int16_t{0};
    // Only 1 counts as on; a 2 is kept in powerState with outputOn false.
    reading.outputOn = output == 1;
}

} // namespace

std::optional<Reading> DecodeReply(const std::string& receiveText) {
    // The size is tested first so the indexes are in range. The characters 2 and 4 are hex 24, the
    // byte count 36.
    if (receiveText.size() != kReadBlockReplyLength || receiveText[4] != kReadFunctionDigit || receiveText[6] != '2' ||
        receiveText[7] != '4') {
        return std::nullopt;
    }
    std::optional<Reading> result(std::in_place);
    Reading& reading = *result;
    // A character that is not a hex digit keeps the digit before it.
    int digit = 0;
    // The last good digit carries over from one register to the next and starts at 0; 1G 2A reads
    // as hex 112A.
    for (int j = 0; j < kReadBlockRegisters; ++j) {
        // Data starts at character 9, after three groups, and a register takes six characters.
        // Register 0 uses 9, 10, 12 and 13, skipping the space at 11; register 17 ends at 115.
        const std::size_t positions[4] = {6U * j + 9, 6U * j + 10, 6U * j + 12, 6U * j + 13};
        unsigned value = 0;
        for (std::size_t position : positions) {
            const int next = HexDigitValue(receiveText[position]); // within the 123 characters checked above
            if (next >= 0) {
                digit = next;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        reading.registers[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(value);
    }

    ShowRegisters(reading);
    return result;
}

std::optional<Reading> DecodeReply(const std::uint8_t* received, std::size_t count) {
    if (count != kLongestReply || received[1] != kReadHoldingRegisters || received[2] != kReadBlockByteCount) {
        return std::nullopt;
    }
    std::optional<Reading> result(std::in_place);
    Reading& reading = *result;
    for (std::size_t j = 0; j < kReadBlockRegisters; ++j) {
        // High byte first, from byte 3 on: 05 DC is 1500, shown as 1.500A for the current.
        // Register 17 ends at byte 38, just before the CRC.
        reading.registers[j] = static_cast<std::uint16_t>(received[3 + 2 * j] << 8 | received[4 + 2 * j]);
    }
    ShowRegisters(reading);
    return result;
}

} // namespace loadpanel::protocol
