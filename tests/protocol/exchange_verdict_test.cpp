#include "reply.h"
#include "reply_fixture.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace loadpanel::protocol {
namespace {

RegisterBlock SomeRegisters() {
    RegisterBlock r{};
    r[RegCurrent] = 1234;
    r[RegVoltage] = 370;
    r[RegCapacityHigh] = 1;
    r[RegCapacityLow] = 0xABCD;
    r[RegStatus] = 2;
    r[RegBaudCode] = 3;
    r[RegOutput] = 1;
    return r;
}

Frame Flipped(Frame bytes) {
    bytes.back() ^= 0x01;
    return bytes;
}

Frame Cut(Frame bytes, std::size_t count) {
    bytes.resize(count);
    return bytes;
}

struct ByteCase {
    const char* name;
    Frame request;
    Frame received;
    ReplyVerdict judged;    // by the window's rules
    ReplyVerdict exchanged; // once an exchange has ended
};
void PrintTo(const ByteCase& c, std::ostream* os) {
    *os << c.name;
}

class OnBytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(OnBytes, JudgeAsTheTranscriptsAreJudgedAndTellTheExchangesEndsApart) {
    const ByteCase& c = GetParam();
    EXPECT_EQ(JudgeReply(c.request, c.received.data(), c.received.size()), c.judged);
    EXPECT_EQ(JudgeReply(TranscriptOf(c.request), TranscriptOf(c.received)), c.judged);
    EXPECT_EQ(JudgeExchange(c.request, c.received.data(), c.received.size()), c.exchanged)
        << ReplyVerdictText(JudgeExchange(c.request, c.received.data(), c.received.size()));
}

const Frame kRead = ReadBlockRequest(1);
const Frame kSwitch = OutputSwitchRequest(1, 1);
const Frame kBlock = ReadBlockReplyBytes(1, SomeRegisters());

INSTANTIATE_TEST_SUITE_P(
    Replies, OnBytes,
    ::testing::Values(
        ByteCase{"ReadBlock", kRead, kBlock, ReplyVerdict::Accepted, ReplyVerdict::Accepted},
        ByteCase{"WriteEcho", kSwitch, kSwitch, ReplyVerdict::Accepted, ReplyVerdict::Accepted},
        ByteCase{"Nothing", kRead, {}, ReplyVerdict::WrongAddressOrFunction, ReplyVerdict::NoReply},
        ByteCase{"OneByte", kRead, {0x01}, ReplyVerdict::WrongAddressOrFunction, ReplyVerdict::Incomplete},
        ByteCase{"FortyBytes", kRead, Cut(kBlock, 40), ReplyVerdict::WrongLength, ReplyVerdict::Incomplete},
        ByteCase{"BadCrc", kRead, Flipped(kBlock), ReplyVerdict::BadCrc, ReplyVerdict::BadCrc},
        ByteCase{"EchoWithBadCrc", kSwitch, Flipped(kSwitch), ReplyVerdict::BadCrc, ReplyVerdict::BadCrc},
        ByteCase{"OtherAddress", kRead, ReadBlockReplyBytes(2, SomeRegisters()), ReplyVerdict::WrongAddressOrFunction,
                 ReplyVerdict::WrongAddress},
        ByteCase{"Exception", kRead, WithCrc({0x01, 0x83, 0x02}), ReplyVerdict::WrongAddressOrFunction,
                 ReplyVerdict::Exception},
        ByteCase{"ExceptionFromAnother", kRead, WithCrc({0x02, 0x83, 0x02}), ReplyVerdict::WrongAddressOrFunction,
                 ReplyVerdict::WrongAddress},
        ByteCase{"EchoToARead", kRead, kSwitch, ReplyVerdict::WrongAddressOrFunction, ReplyVerdict::Incomplete},
        ByteCase{"OneByteTooMany", kRead,
                 [] {
                     Frame bytes = kBlock;
                     bytes.push_back(0);
                     return bytes;
                 }(),
                 ReplyVerdict::WrongLength, ReplyVerdict::WrongLength},
        ByteCase{"WrongByteCount", kRead,
                 [] {
                     Frame bytes = Cut(kBlock, kBlock.size() - 2);
                     bytes[2] = 0x22;
                     return WithCrc(bytes);
                 }(),
                 ReplyVerdict::BadByteCount, ReplyVerdict::BadByteCount}),
    [](const ::testing::TestParamInfo<ByteCase>& row) { return std::string(row.param.name); });

TEST(DecodeBytes, GivesWhatTheTranscriptGives) {
    const std::optional<Reading> fromBytes = DecodeReply(kBlock.data(), kBlock.size());
    const std::optional<Reading> fromText = DecodeReply(TranscriptOf(kBlock));
    ASSERT_TRUE(fromBytes);
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromBytes->registers, fromText->registers);
    EXPECT_EQ(fromBytes->registers, SomeRegisters());
    EXPECT_EQ(fromBytes->aiShow, fromText->aiShow);
    EXPECT_EQ(fromBytes->status, fromText->status);
    EXPECT_EQ(fromBytes->setCurrent, fromText->setCurrent);
    EXPECT_EQ(fromBytes->baudCode, fromText->baudCode);
    EXPECT_EQ(fromBytes->outputOn, fromText->outputOn);
    EXPECT_EQ(fromBytes->aiShow[3], "109.517AH"); // the capacity's two words joined
}

TEST(DecodeBytes, GivesNothingForAnotherReply) {
    EXPECT_FALSE(DecodeReply(kSwitch.data(), kSwitch.size()));
    const Frame cut = Cut(kBlock, 40);
    EXPECT_FALSE(DecodeReply(cut.data(), cut.size()));
    EXPECT_FALSE(DecodeReply(nullptr, 0));
}

} // namespace
} // namespace loadpanel::protocol
