#include "reply.h"

#include "modbus.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t kLongestReply = kReadBlockReplyLength / 3; // 41 bytes
constexpr std::size_t kEchoLength = 24;                          // 8-byte echo of a write
constexpr std::size_t kAcceptedLengths[] = {kReadBlockReplyLength, 63, 57, 51, 45, kEchoLength, 21};
constexpr std::uint8_t kReadBlockByteCount = 36;
constexpr char kReadFunctionDigit = '3'; // second digit of the function code 03

bool LengthAccepted(std::size_t length) {
    for (std::size_t accepted : kAcceptedLengths) {
        if (length == accepted) {
            return true;
        }
    }
    return false;
}

// Value of an uppercase hex digit, -1 for any other character; a table keeps the per-digit cost to one load.
constexpr std::array<std::int8_t, 256> MakeHexTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) {
        entry = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> kHexTable = MakeHexTable();

int HexValue(char c) {
    return kHexTable[static_cast<unsigned char>(c)];
}

// Reads the transcript into bytes without allocating; false if a group is malformed.
bool ParseGroups(const std::string& text, std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int high = HexValue(text[3 * i]);
        const int low = HexValue(text[3 * i + 1]);
        if (high < 0 || low < 0 || text[3 * i + 2] != ' ') {
            return false;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Fixed-point text of value / 10^decimals with exactly that many decimals (at least minDigits digits
// before the point), then the unit; built in one go so the short texts never touch the heap.
void FixedText(std::string& out, std::uint32_t value, int decimals, const char* unit, int minDigits = 1) {
    char digits[40];
    int at = 24;
    int end = at;
    for (const char* u = unit; *u != '\0'; ++u) {
        digits[end++] = *u;
    }
    for (int i = 0; i < decimals; ++i) {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    if (decimals > 0) {
        digits[--at] = '.';
    }
    int written = 0;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++written;
    } while (value != 0 || written < minDigits);
    out.assign(digits + at, static_cast<std::size_t>(end - at));
}

void TwoDigitText(std::string& out, std::uint16_t value) {
    FixedText(out, value, 0, "", 2);
}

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
    }
    return "unknown";
}

ReplyVerdict JudgeReply(const std::string& sendText, const std::string& receiveText) {
    if (sendText.size() < 5 || receiveText.size() < 5 || std::memcmp(receiveText.data(), sendText.data(), 5) != 0) {
        return ReplyVerdict::WrongAddressOrFunction;
    }
    const std::size_t length = receiveText.size();
    if (!LengthAccepted(length)) {
        return ReplyVerdict::WrongLength;
    }
    std::uint8_t bytes[kLongestReply];
    const std::size_t count = length / 3;
    if (!ParseGroups(receiveText, bytes, count)) {
        return ReplyVerdict::NotTranscript;
    }
    const std::uint16_t crc = Crc16(bytes, count - 2);
    if (bytes[count - 2] != (crc & 0xFFU) || bytes[count - 1] != (crc >> 8)) {
        return ReplyVerdict::BadCrc;
    }
    // A function-3 reply must carry the whole block; shorter ones would fill the displays from CRC digits.
    if (bytes[1] == 0x03) {
        if (length != kReadBlockReplyLength) {
            return ReplyVerdict::WrongLength;
        }
        if (bytes[2] != kReadBlockByteCount) {
            return ReplyVerdict::BadByteCount;
        }
    }
    return ReplyVerdict::Accepted;
}

std::optional<Reading> DecodeReply(const std::string& receiveText) {
    if (receiveText.size() != kReadBlockReplyLength || receiveText[4] != kReadFunctionDigit || receiveText[6] != '2' ||
        receiveText[7] != '4') {
        return std::nullopt;
    }
    std::optional<Reading> result(std::in_place);
    Reading& reading = *result;
    // A character that is not a hex digit keeps the digit before it.
    int digit = 0;
    for (int j = 0; j < kReadBlockRegisters; ++j) {
        const std::size_t positions[4] = {6U * j + 9, 6U * j + 10, 6U * j + 12, 6U * j + 13};
        unsigned value = 0;
        for (std::size_t position : positions) {
            const int next = HexValue(receiveText[position]); // within the 123 characters checked above
            if (next >= 0) {
                digit = next;
            }
            value = value * 16 + static_cast<unsigned>(digit);
        }
        reading.registers[static_cast<std::size_t>(j)] = static_cast<std::uint16_t>(value);
    }

    const auto& r = reading.registers;
    FixedText(reading.aiShow[0], r[RegCurrent], 3, "A");
    FixedText(reading.aiShow[1], r[RegVoltage], 2, "V");
    FixedText(reading.aiShow[2], r[RegPower], 3, "W");
    const std::uint32_t capacity = static_cast<std::uint32_t>(r[RegCapacityHigh]) << 16 | r[RegCapacityLow];
    const std::uint32_t energy = static_cast<std::uint32_t>(r[RegEnergyHigh]) << 16 | r[RegEnergyLow];
    reading.totals = {static_cast<double>(capacity), static_cast<double>(energy)};
    FixedText(reading.aiShow[3], capacity, 3, "AH");
    FixedText(reading.aiShow[4], energy, 3, "WH");
    FixedText(reading.aiShow[5], r[RegResistance], 0, "MR");
    FixedText(reading.aiShow[7], r[RegTemperature], 0, "\u2103");
    reading.status = StatusText(r[RegStatus]);
    TwoDigitText(reading.dischargeTime[0], r[RegHours]);
    TwoDigitText(reading.dischargeTime[1], r[RegMinutes]);
    TwoDigitText(reading.dischargeTime[2], r[RegSeconds]);
    FixedText(reading.setCurrent, r[RegSetCurrent], 3, "");
    FixedText(reading.setVoltage, r[RegSetVoltage], 2, "");
    FixedText(reading.setPower, r[RegSetPower], 2, "");
    if (r[RegBaudCode] < kBaudCodes) {
        reading.baudCode = r[RegBaudCode];
    }
    // A value past the signed 16-bit range cannot be an output state; it reads as off, which is what it shows.
    const std::uint16_t output = r[RegOutput];
    reading.powerState = output <= 32767 ? static_cast<std::int16_t>(output) : std::int16_t{0};
    reading.outputOn = output == 1;
    return result;
}
