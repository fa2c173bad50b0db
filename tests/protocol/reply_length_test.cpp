/*
 * Tests how the end of a reply is recognised on a line that delivers bytes piecemeal.
 * ReplyLengthFor derives the expected length from the request, and ReplyComplete compares what has
 * arrived with it, with the shorter exception reply as a second way to finish. ExceptionCodeOf
 * then extracts the code from such an exception. Completeness is a weaker statement than
 * acceptance, since a whole reply from another module also ends the exchange.
 */
#include "reply_fixture.h"
#include "reply_length.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace loadpanel::protocol {
namespace {

const Frame kRead = ReadBlockRequest(1);
const Frame kSwitch = OutputSwitchRequest(1, 1);
const Frame kPresets = PresetBlockWrite(1, 2000, 270, 2500, 1, 0);

// Works on its own copy, so the shared frames stay intact. The count must not exceed the frame's
// size, or the unsigned subtraction wraps to a huge length.
Frame Drop(Frame bytes, std::size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// The last byte belongs to the CRC, so flipping a bit there spoils the checksum and leaves length
// and content as they were. The frame must not be empty.
Frame FlipLast(Frame bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

TEST(ReplyLength, OfEachRequest) {
    // Address, function and byte count take 3 bytes, 18 registers take 36 and the CRC 2, which
    // makes 41. The five-register read below gives 3 + 10 + 2 = 15 in the same way.
    EXPECT_EQ(ReplyLengthFor(kRead), 41U);
    EXPECT_EQ(ReplyLengthFor(kSwitch), 8U);
    EXPECT_EQ(ReplyLengthFor(DataClearRequest(1)), 8U);
    EXPECT_EQ(ReplyLengthFor(AddressChangeRequest(5)), 8U);
    // The reply to a block write repeats the start register and count but not the data, so it has
    // 8 bytes although the request has 19.
    EXPECT_EQ(ReplyLengthFor(kPresets), 8U);
    EXPECT_EQ(ReplyLengthFor(WithCrc({1, kReadHoldingRegisters, 0, 13, 0, 5})), 15U);
    // Not requests this module answers.
    EXPECT_EQ(ReplyLengthFor(FlipLast(kRead)), 0U);
    // The CRC is right here, so it is the function code 0x04 that has no known reply length. A
    // length of 0 stands for no expected reply.
    EXPECT_EQ(ReplyLengthFor(WithCrc({1, 0x04, 0, 0, 0, 1})), 0U);
    EXPECT_EQ(ReplyLengthFor(Drop(kPresets, 3)), 0U);
    // One register needs two data bytes, but the count byte says 4.
    EXPECT_EQ(ReplyLengthFor(WithCrc({1, kWriteMultipleRegisters, 0, 13, 0, 1, 4, 0, 0})), 0U); // count byte lies
    EXPECT_EQ(ReplyLengthFor(Frame{}), 0U);
}

struct CompleteCase {
    const char* name;
    Frame request;
    Frame received;
    bool complete;
};

// The case's name, not its bytes, in the test names ctest shows.
void PrintTo(const CompleteCase& c, std::ostream* out) {
    *out << c.name;
}

class Complete : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(Complete, OnlyAWholeReplyWithItsCrcEndsTheExchange) {
    const CompleteCase& c = GetParam();
    // The byte form and the transcript form are separate overloads and must agree on every row.
    EXPECT_EQ(ReplyComplete(c.request, c.received.data(), c.received.size()), c.complete);
    EXPECT_EQ(ReplyComplete(TranscriptOf(c.request), TranscriptOf(c.received)), c.complete);
}

const Frame kBlock = ReadBlockReplyBytes(1, RegisterBlock{});

// An exception reply has 5 bytes: address, function with the top bit set, code and CRC. For a read
// (0x03) the function byte is 0x83, for a single write (0x06) it is 0x86. It ends the exchange
// early only if that byte fits the request and the CRC is right.
INSTANTIATE_TEST_SUITE_P(
    Replies, Complete,
    ::testing::Values(CompleteCase{"ReadBlock", kRead, kBlock, true},
                      CompleteCase{"ReadBlockOneShort", kRead, Drop(kBlock, 1), false},
                      CompleteCase{"ReadBlockAndOneMore", kRead,
                                   [] {
                                       // 42 bytes where 41 are expected: a surplus byte makes the
                                       // reply as incomplete as a missing one.
                                       Frame bytes = kBlock;
                                       bytes.push_back(0);
                                       return bytes;
                                   }(),
                                   false},
                      CompleteCase{"ReadBlockBadCrc", kRead, FlipLast(kBlock), false},
                      CompleteCase{"Nothing", kRead, Frame{}, false}, CompleteCase{"OneByte", kRead, Frame{1}, false},
                      CompleteCase{"ExceptionToRead", kRead, WithCrc({1, 0x83, 2}), true},
                      CompleteCase{"ExceptionBadCrc", kRead, FlipLast(WithCrc({1, 0x83, 2})), false},
                      // An exception flag on another function is no exception to this request: the reply goes
                      // on to the read's length.
                      CompleteCase{"ExceptionToAnotherFunction", kRead, WithCrc({1, 0x86, 2}), false},
                      CompleteCase{"WriteEcho", kSwitch, kSwitch, true},
                      CompleteCase{"WriteEchoShort", kSwitch, Drop(kSwitch, 1), false},
                      CompleteCase{"ExceptionToWrite", kSwitch, WithCrc({1, 0x86, 3}), true},
                      CompleteCase{"PresetEcho", kPresets, WithCrc({1, 0x10, 0, 13, 0, 5}), true},
                      CompleteCase{"BroadcastEcho", AddressChangeRequest(5), AddressChangeRequest(5), true},
                      // Whole, but from another module: complete, and the reply check refuses it.
                      CompleteCase{"OtherAddress", kRead, ReadBlockReplyBytes(2, RegisterBlock{}), true},
                      CompleteCase{"NoRequest", Frame{}, kBlock, false}),
    [](const ::testing::TestParamInfo<CompleteCase>& row) { return std::string(row.param.name); });

TEST(ReplyLength, ExceptionCodeOnlyFromTheAddressedModuleForThisFunction) {
    const std::string read = TranscriptOf(kRead);
    for (std::uint8_t code : {kIllegalFunction, kIllegalDataAddress, kIllegalDataValue}) {
        EXPECT_EQ(ExceptionCodeOf(read, TranscriptOf(WithCrc({1, 0x83, code}))), code);
    }
    EXPECT_EQ(ExceptionCodeOf(TranscriptOf(kSwitch), TranscriptOf(WithCrc({1, 0x86, 3}))), 3);
    // Each of these breaks one condition: the address is another module's, the function is not the
    // one requested, or the CRC is wrong. The ordinary reply and the empty text after them hold no
    // exception at all.
    EXPECT_FALSE(ExceptionCodeOf(read, TranscriptOf(WithCrc({2, 0x83, 2}))));
    EXPECT_FALSE(ExceptionCodeOf(read, TranscriptOf(WithCrc({1, 0x86, 2}))));
    EXPECT_FALSE(ExceptionCodeOf(read, TranscriptOf(FlipLast(WithCrc({1, 0x83, 2})))));
    EXPECT_FALSE(ExceptionCodeOf(read, TranscriptOf(kBlock)));
    EXPECT_FALSE(ExceptionCodeOf(read, ""));
    EXPECT_EQ(ExceptionText(2), "illegal data address");
    // A code without a name is shown by its number.
    EXPECT_EQ(ExceptionText(11), "exception 11");
}

} // namespace
} // namespace loadpanel::protocol
