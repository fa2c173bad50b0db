/*
 * Pins the bytes of the Modbus request builders and the helpers beneath them. A request passes
 * through the CRC code and is then turned into a hex transcript, which the table compares with
 * known text. Further tests take the stages one at a time: the CRC and its byte order, writing and
 * parsing transcripts, and rounding a preset to a register word. The tests share no state, and
 * each builds the frames it needs. Input that cannot be represented is expected to end in an
 * exception, a false result or -1, depending on the function.
 */
#include "modbus.h"
#include "requests.h"
#include "transcript.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace loadpanel::protocol {
namespace {

// build is a function rather than a finished frame, so the request is built inside the test body
// and an exception from a builder is reported against its own case.
struct FrameCase {
    const char* name;
    std::function<Frame()> build;
    const char* transcript;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkedFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(WorkedFrames, BytesAndTranscript) {
    const FrameCase& c = GetParam();
    const Frame frame = c.build();
    const std::string text = TranscriptOf(frame);
    EXPECT_EQ(text, c.transcript);
    // Each byte becomes two digits and a space, the last byte included, so an 8-byte frame gives
    // 24 characters.
    EXPECT_EQ(text.size(), frame.size() * 3);
}

// In the preset row 00 0D is the first register (13), 00 05 the register count and 0A the ten data
// bytes. The words follow high byte first: 2000 is 07 D0, 270 is 01 0E and 2500 is 09 C4. The two
// CRC bytes at the end go the other way round, low byte first.
INSTANTIATE_TEST_SUITE_P(
    Requests, WorkedFrames,
    ::testing::Values(FrameCase{"ReadBlockSlave1", [] { return ReadBlockRequest(1); }, "01 03 00 00 00 12 C5 C7 "},
                      FrameCase{"OutputOnSlave1", [] { return OutputSwitchRequest(1, 1); }, "01 06 00 11 00 01 18 0F "},
                      FrameCase{"DataClearSlave1", [] { return DataClearRequest(1); }, "01 06 00 12 00 01 E8 0F "},
                      FrameCase{"AddressChangeTo2", [] { return AddressChangeRequest(2); }, "00 06 00 00 00 02 09 DA "},
                      FrameCase{"PresetDefaults", [] { return PresetBlockWrite(1, 2000, 270, 2500, 1, 0); },
                                "01 10 00 0D 00 05 0A 07 D0 01 0E 09 C4 00 01 00 00 AF AE "}),
    [](const ::testing::TestParamInfo<FrameCase>& row) { return std::string(row.param.name); });

TEST(Crc16, PublishedCheckValue) {
    const std::string ascii = "123456789";
    // The function returns the CRC as a number. In a frame this value would travel as 37 4B.
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size()), 0x4B37);
}

TEST(AppendCrc16, CopiesSignificantBytesAndLeavesBufferAlone) {
    RequestBuffer buffer{};
    // Counting up from 1 gives neighbouring bytes different values, so a byte copied from the
    // wrong place shows up in the comparison below.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<std::uint8_t>(i + 1);
    }
    const RequestBuffer before = buffer;
    // The second argument is the index of the last significant byte, not a count: 5 keeps bytes 0
    // to 5 and adds two CRC bytes, which makes 8.
    EXPECT_EQ(AppendCrc16(buffer, 5).size(), 8U);
    const Frame frame = AppendCrc16(buffer, 16);
    // An assertion, because the checks below index the frame up to 18 and must not run on a
    // shorter one. Index 16 means 17 bytes plus the CRC, the size of a five-register preset write.
    ASSERT_EQ(frame.size(), 19U);
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_EQ(frame[i], buffer[i]);
    }
    const std::uint16_t crc = Crc16(frame.data(), 17);
    EXPECT_EQ(frame[17], crc & 0xFF); // low byte first
    EXPECT_EQ(frame[18], crc >> 8);
    EXPECT_EQ(buffer, before);
    // Index 16 was accepted above, and 17 is the first index refused.
    EXPECT_THROW(AppendCrc16(buffer, 17), std::out_of_range);
}

TEST(Crc, AppendedLowByteFirstAndCheckedBack) {
    // Known answer: the read-block request of slave 1 ends in C5 C7.
    EXPECT_EQ(WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x12}), (Frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x12, 0xC5, 0xC7}));
    const Frame frame = WithCrc({0x01, 0x06, 0x00, 0x11, 0x00, 0x01});
    EXPECT_TRUE(CrcMatches(frame.data(), frame.size()));
    // One bit is flipped in each byte in turn, the two CRC bytes included. A CRC detects any
    // single-bit error, so no position may still match.
    for (std::size_t i = 0; i < frame.size(); ++i) {
        Frame changed = frame;
        changed[i] ^= 0x01;
        EXPECT_FALSE(CrcMatches(changed.data(), changed.size())) << "byte " << i;
    }
    // The CRC bytes of this frame are 18 0F. They differ, so swapping them really changes the
    // frame and proves that the order is checked.
    Frame swapped = frame;
    std::swap(swapped[6], swapped[7]);
    EXPECT_FALSE(CrcMatches(swapped.data(), swapped.size()));
    // A CRC takes two bytes, so lengths 1 and 0 have to be refused before the end of the frame is
    // looked at.
    EXPECT_FALSE(CrcMatches(frame.data(), 1));
    EXPECT_FALSE(CrcMatches(frame.data(), 0));
}

TEST(Transcript, GroupsAreFixedWidthUppercase) {
    const Frame bytes = {0x00, 0x0A, 0x10, 0xAB, 0xFF};
    EXPECT_EQ(TranscriptOf(bytes), "00 0A 10 AB FF ");
    // Appending piece by piece gives the same text as converting at once.
    std::string pieces;
    AppendTranscript(pieces, bytes.data(), 2);
    // An empty piece in the middle must add neither digits nor a space.
    AppendTranscript(pieces, bytes.data() + 2, 0);
    AppendTranscript(pieces, bytes.data() + 2, 3);
    EXPECT_EQ(pieces, TranscriptOf(bytes));
}

TEST(Transcript, ParsesBackOrRefuses) {
    std::uint8_t bytes[3] = {};
    ASSERT_TRUE(ParseTranscript("01 FF 0A ", bytes, 3));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 3), (std::vector<std::uint8_t>{0x01, 0xFF, 0x0A}));
    EXPECT_TRUE(ParseTranscript("", bytes, 0));
    // The space after the last group is required: the first text has 8 characters where three
    // bytes take 9. The last one holds four groups for a three-byte array and must not be written
    // past its end.
    for (const char* bad : {"01 FF 0A", "01 ff ", "0G ", "01-", " 01", "01 02 03 04 "}) {
        EXPECT_FALSE(ParseTranscript(bad, bytes, 3)) << bad;
    }
}

TEST(Transcript, HexDigitValueTakesOnlyUppercaseDigits) {
    EXPECT_EQ(HexDigitValue('0'), 0);
    EXPECT_EQ(HexDigitValue('9'), 9);
    EXPECT_EQ(HexDigitValue('A'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // The characters '/' and ':' sit just outside '0' to '9' in ASCII, and '@' and 'G' just
    // outside 'A' to 'F', so they catch a range that is off by one. '\xFF' is negative where char
    // is signed.
    for (char c : {'a', 'f', 'G', ' ', '/', ':', '@', '\0', '\xFF'}) {
        EXPECT_EQ(HexDigitValue(c), -1) << static_cast<int>(c);
    }
}

struct RoundCase {
    double value;
    std::int32_t expected;
};

std::ostream& operator<<(std::ostream& out, const RoundCase& c) {
    return out << c.value;
}

class RoundingTiesToEven : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundingTiesToEven, Rounds) {
    EXPECT_EQ(RoundHalfEven(GetParam().value), GetParam().expected);
}

// Exact halves go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. Values just
// beside a half, 2.4999 and 2.5001, go to the nearest integer as usual.
INSTANTIATE_TEST_SUITE_P(Presets, RoundingTiesToEven,
                         ::testing::Values(RoundCase{2.5, 2}, RoundCase{3.5, 4}, RoundCase{12.5, 12},
                                           RoundCase{13.5, 14}, RoundCase{0.5, 0}, RoundCase{-2.5, -2},
                                           RoundCase{2.4999, 2}, RoundCase{2.5001, 3},
                                           // 2.7 V scaled by 100 is 270.00000000000006 in binary
                                           RoundCase{2.7 * 100, 270}, RoundCase{0.01 * 1000, 10}));

TEST(PresetBlockWrite, TiesGoToEvenOnTheWire) {
    // Seven header bytes come first, then two bytes per register with the high byte first. The
    // first preset is therefore at 7 and 8, the second at 9 and 10, the third at 11 and 12. The
    // tie 12.5 becomes 12 and the tie 13.5 becomes 14.
    const Frame frame = PresetBlockWrite(1, 12.5, 13.5, 100.0, 5, 1);
    EXPECT_EQ(frame[7], 0);
    EXPECT_EQ(frame[8], 12);
    EXPECT_EQ(frame[10], 14);
    EXPECT_EQ(frame[11], 0);
    EXPECT_EQ(frame[12], 100);
    EXPECT_EQ(frame[14], 5);
    EXPECT_EQ(frame[16], 1);
}

TEST(Requests, AddressChangeGoesToTheBroadcastAddress) {
    // The argument is the new address, which travels in the value word, so it has no influence on
    // byte 0.
    EXPECT_EQ(AddressChangeRequest(9)[0], 0) << "the address change always goes to broadcast address 0";
}

TEST(Requests, OutOfRangeWordsFailLoudly) {
    // A register word ends at 65535. Cut to 16 bits, 70000 would go out as 4464, a plausible but
    // wrong preset, which is why the builder has to throw.
    EXPECT_THROW(PresetBlockWrite(1, 70000, 270, 2500, 1, 0), std::out_of_range);
    EXPECT_THROW(PresetBlockWrite(1, -1, 270, 2500, 1, 0), std::out_of_range);
    EXPECT_THROW(OutputSwitchRequest(1, 256), std::out_of_range);
    // 1e12 is far beyond the largest 32-bit integer, 2147483647, so there is no result to return.
    EXPECT_THROW(RoundHalfEven(1e12), std::out_of_range);
}

} // namespace
} // namespace loadpanel::protocol
