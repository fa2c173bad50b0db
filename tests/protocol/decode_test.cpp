#include "reply.h"
#include "reply_fixture.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace loadpanel::protocol {
namespace {

RegisterBlock Registers(std::function<void(RegisterBlock&)> change) {
    RegisterBlock r{};
    r[RegSetCurrent] = 2000;
    r[RegSetVoltage] = 270;
    r[RegSetPower] = 2500;
    r[RegBaudCode] = 1;
    change(r);
    return r;
}

Reading Decode(const RegisterBlock& registers) {
    const std::optional<Reading> reading = DecodeReply(ReadBlockReply(1, registers));
    if (!reading) {
        ADD_FAILURE() << "a full read-block reply did not decode";
        return Reading{};
    }
    return *reading;
}

TEST(Decode, RegisterZeroFromItsCharacterPositions) {
    const std::string reply = ReadBlockReply(1, Registers([](RegisterBlock& r) { r[RegCurrent] = 1234; }));
    ASSERT_EQ(reply.substr(0, 15), "01 03 24 04 D2 ");
    const Reading reading = *DecodeReply(reply);
    EXPECT_EQ(reading.registers[RegCurrent], 1234);
    EXPECT_EQ(reading.aiShow[0], "1.234A");
}

TEST(Decode, EveryDisplayTextWithItsUnit) {
    const Reading reading = Decode(Registers([](RegisterBlock& r) {
        r[RegCurrent] = 5;
        r[RegVoltage] = 1200;
        r[RegPower] = 500;
        r[RegCapacityHigh] = 1;
        r[RegCapacityLow] = 500;
        r[RegEnergyHigh] = 0;
        r[RegEnergyLow] = 65535;
        r[RegResistance] = 85;
        r[RegTemperature] = 31;
        r[RegHours] = 1;
        r[RegMinutes] = 2;
        r[RegSeconds] = 123;
        r[RegSetCurrent] = 10;
        r[RegSetVoltage] = 3000;
        r[RegSetPower] = 100;
        r[RegBaudCode] = 5;
    }));
    EXPECT_EQ(reading.aiShow[0], "0.005A");
    EXPECT_EQ(reading.aiShow[1], "12.00V");
    EXPECT_EQ(reading.aiShow[2], "0.500W");
    EXPECT_EQ(reading.aiShow[3], "66.036AH"); // 1 x 65536 + 500 mAh
    EXPECT_EQ(reading.aiShow[4], "65.535WH");
    EXPECT_EQ(reading.aiShow[5], "85MR");
    EXPECT_EQ(reading.aiShow[6], "") << "there is no element 6";
    EXPECT_EQ(reading.aiShow[7], "31\u2103");
    EXPECT_EQ(reading.dischargeTime[0], "01");
    EXPECT_EQ(reading.dischargeTime[1], "02");
    EXPECT_EQ(reading.dischargeTime[2], "123");
    EXPECT_EQ(reading.setCurrent, "0.010");
    EXPECT_EQ(reading.setVoltage, "30.00");
    EXPECT_EQ(reading.setPower, "1.00");
    EXPECT_EQ(reading.baudCode, 5);
}

TEST(Decode, LargestCountersStayExact) {
    const Reading reading = Decode(Registers([](RegisterBlock& r) {
        r[RegCapacityHigh] = 0xFFFF;
        r[RegCapacityLow] = 0xFFFF;
    }));
    EXPECT_EQ(reading.aiShow[3], "4294967.295AH");
}

struct StatusCase {
    std::uint16_t code;
    std::optional<std::string> text;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
    return out << "code " << c.code;
}

class Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(Status, LabelTextOrUnchanged) {
    const Reading reading = Decode(Registers([](RegisterBlock& r) { r[RegStatus] = GetParam().code; }));
    EXPECT_EQ(reading.status, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codes, Status,
                         ::testing::Values(StatusCase{0, std::string("    ")}, StatusCase{1, std::string("UVLO")},
                                           StatusCase{2, std::string(" OPP")}, StatusCase{4, std::string(" OTP")},
                                           StatusCase{3, std::nullopt}, StatusCase{8, std::nullopt}));

struct BaudCase {
    std::uint16_t code;
    std::optional<int> listIndex;
};

std::ostream& operator<<(std::ostream& out, const BaudCase& c) {
    return out << "code " << c.code;
}

class Baud : public ::testing::TestWithParam<BaudCase> {};

TEST_P(Baud, ListIndexOrUnchanged) {
    const Reading reading = Decode(Registers([](RegisterBlock& r) { r[RegBaudCode] = GetParam().code; }));
    EXPECT_EQ(reading.baudCode, GetParam().listIndex);
}

INSTANTIATE_TEST_SUITE_P(Codes, Baud,
                         ::testing::Values(BaudCase{0, 0}, BaudCase{5, 5}, BaudCase{6, std::nullopt},
                                           BaudCase{0xFFFF, std::nullopt}));

struct OutputCase {
    std::uint16_t value;
    std::int16_t powerState;
    bool on;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c) {
    return out << "register " << c.value;
}

class Output : public ::testing::TestWithParam<OutputCase> {};

TEST_P(Output, StateAndButton) {
    const Reading reading = Decode(Registers([](RegisterBlock& r) { r[RegOutput] = GetParam().value; }));
    EXPECT_EQ(reading.powerState, GetParam().powerState);
    EXPECT_EQ(reading.outputOn, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Values, Output,
                         ::testing::Values(OutputCase{0, 0, false}, OutputCase{1, 1, true}, OutputCase{2, 2, false},
                                           OutputCase{0x8000, 0, false}));

TEST(Decode, OnlyTheFullReadBlockDecodes) {
    EXPECT_FALSE(DecodeReply(TranscriptOf(OutputSwitchRequest(1, 1)))) << "a write echo is accepted, not decoded";
    EXPECT_FALSE(DecodeReply(TranscriptOf(WithCrc({0x01, 0x03, 0x02, 0x04, 0xD2}))));
    EXPECT_FALSE(DecodeReply(""));
    std::string wrongCount = ReadBlockReply(1, RegisterBlock{});
    wrongCount[6] = '2';
    wrongCount[7] = '2';
    EXPECT_FALSE(DecodeReply(wrongCount));
}

TEST(Decode, ANonHexCharacterKeepsTheDigitBeforeIt) {
    std::string reply = ReadBlockReply(1, Registers([](RegisterBlock& r) { r[RegCurrent] = 0x1234; }));
    reply[13] = '?'; // last digit of register 0 becomes a repeat of the 3 before it
    EXPECT_EQ(DecodeReply(reply)->registers[RegCurrent], 0x1233);
}

} // namespace
} // namespace loadpanel::protocol
