/*
 * Tests the final check of a reply against its request, with both given as hex transcripts.
 * JudgeReply returns a verdict naming the first thing that is wrong, and ReplyAccepted reduces it
 * to yes or no. The rows fix the order of the checks as well as the results, since many bad
 * replies are wrong in more than one way. Replies are built from registers with a correct CRC and
 * then damaged in one chosen place.
 */
#include "reply.h"
#include "reply_fixture.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace loadpanel::protocol {
namespace {

const std::string kReadRequest = TranscriptOf(ReadBlockRequest(1));
const std::string kSwitchRequest = TranscriptOf(OutputSwitchRequest(1, 1));

// The current 1234 is 04 D2 on the wire. It puts a letter into the transcript, which the lowercase
// row needs in order to differ from the correct reply.
RegisterBlock SomeRegisters() {
    RegisterBlock r{};
    r[RegCurrent] = 1234;
    r[RegVoltage] = 370;
    r[RegOutput] = 1;
    return r;
}

// The bit is flipped before the conversion to text, so the transcript stays well formed and of the
// right length, and the CRC is left as the one fault.
std::string WithFlippedCrc(std::vector<std::uint8_t> bytes) {
    bytes.back() ^= 0x01;
    return TranscriptOf(bytes);
}

struct JudgeCase {
    const char* name;
    std::string send;
    std::string receive;
    ReplyVerdict verdict;
};
// ctest names a case by what this prints, so it prints the case's name rather than its bytes.
void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, GivesTheVerdict) {
    const JudgeCase& c = GetParam();
    // The verdict's text is printed on failure, because the enum value alone says little in a test
    // log.
    EXPECT_EQ(JudgeReply(c.send, c.receive), c.verdict) << ReplyVerdictText(JudgeReply(c.send, c.receive));
    // The yes-or-no form must agree with the verdict on each row, so callers may use either.
    EXPECT_EQ(ReplyAccepted(c.send, c.receive), c.verdict == ReplyVerdict::Accepted);
}

// Address and function are judged before the length: a 5-byte exception and an empty reply both
// give WrongAddressOrFunction. The length comes before the CRC: 120 characters are 40 of the 41
// bytes, and the verdict is WrongLength. The 22 characters are seven groups and a stray digit,
// which also counts as a wrong length and not as a malformed transcript.
INSTANTIATE_TEST_SUITE_P(
    Replies, Judge,
    ::testing::Values(
        JudgeCase{"FullReadBlock", kReadRequest, ReadBlockReply(1, SomeRegisters()), ReplyVerdict::Accepted},
        JudgeCase{"WriteEcho", kSwitchRequest, kSwitchRequest, ReplyVerdict::Accepted},
        JudgeCase{"BroadcastEcho", TranscriptOf(AddressChangeRequest(5)), TranscriptOf(AddressChangeRequest(5)),
                  ReplyVerdict::Accepted},
        JudgeCase{"NothingArrived", kReadRequest, "", ReplyVerdict::WrongAddressOrFunction},
        JudgeCase{"TwentyTwoCharacters", kReadRequest, ReadBlockReply(1, SomeRegisters()).substr(0, 22),
                  ReplyVerdict::WrongLength},
        JudgeCase{"Truncated", kReadRequest, ReadBlockReply(1, SomeRegisters()).substr(0, 120),
                  ReplyVerdict::WrongLength},
        JudgeCase{"BadCrc", kReadRequest, WithFlippedCrc(ReadBlockReplyBytes(1, SomeRegisters())),
                  ReplyVerdict::BadCrc},
        JudgeCase{"EchoWithBadCrc", kSwitchRequest, WithFlippedCrc(OutputSwitchRequest(1, 1)), ReplyVerdict::BadCrc},
        JudgeCase{"OtherAddress", kReadRequest, ReadBlockReply(2, SomeRegisters()),
                  ReplyVerdict::WrongAddressOrFunction},
        JudgeCase{"OtherFunction", kReadRequest, TranscriptOf(OutputSwitchRequest(1, 1)),
                  ReplyVerdict::WrongAddressOrFunction},
        JudgeCase{"ExceptionReply", kReadRequest, TranscriptOf(WithCrc({0x01, 0x83, 0x02})),
                  ReplyVerdict::WrongAddressOrFunction},
        // One register (7 bytes) and four registers (13 bytes + ...) are no answer to the 18-register read.
        JudgeCase{"ShortReadOneRegister", kReadRequest, TranscriptOf(WithCrc({0x01, 0x03, 0x02, 0x04, 0xD2})),
                  ReplyVerdict::WrongLength},
        JudgeCase{"ShortReadFourRegisters", kReadRequest,
                  TranscriptOf(WithCrc({0x01, 0x03, 0x08, 0, 1, 0, 2, 0, 3, 0, 4})), ReplyVerdict::WrongLength},
        JudgeCase{"WrongByteCount", kReadRequest, [] {
                      // The old CRC is cut off, the count byte is changed and a new CRC is added.
                      // The reply again has 41 bytes and a valid checksum, so nothing but the
                      // count is wrong.
                      std::vector<std::uint8_t> bytes = ReadBlockReplyBytes(1, SomeRegisters());
                      bytes.resize(bytes.size() - 2);
                      // 0x22 is 34, where 18 registers need 36.
                      bytes[2] = 0x22;
                      return TranscriptOf(WithCrc(bytes));
                  }(),
                  ReplyVerdict::BadByteCount},
        JudgeCase{"LowercaseHex", kReadRequest,
                  [] {
                      std::string text = ReadBlockReply(1, SomeRegisters());
                      for (char& c : text) {
                          // std::tolower is undefined for negative values other than EOF, so the
                          // character goes through unsigned char first.
                          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                      }
                      return text;
                  }(),
                  ReplyVerdict::NotTranscript}),
    [](const ::testing::TestParamInfo<JudgeCase>& row) { return std::string(row.param.name); });

TEST(Judge, PiecesGiveTheSameVerdictAsOneArrival) {
    const std::vector<std::uint8_t> bytes = ReadBlockReplyBytes(1, SomeRegisters());
    std::string received;
    // The 41 bytes arrive as five pieces of seven and one of six. The minimum keeps the last piece
    // from reading past the end.
    for (std::size_t at = 0; at < bytes.size(); at += 7) {
        AppendTranscript(received, bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at));
    }
    EXPECT_TRUE(ReplyAccepted(kReadRequest, received));
}

TEST(Judge, NoRequestMeansNoReply) {
    // The reply is valid in itself, but without a request there is nothing it could answer.
    EXPECT_FALSE(ReplyAccepted("", ReadBlockReply(1, SomeRegisters())));
}

} // namespace
} // namespace loadpanel::protocol
