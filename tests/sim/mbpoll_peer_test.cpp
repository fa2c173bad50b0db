// An independent Modbus master against the simulator: what it reads must be what the model holds, and
// what it writes must land in the model.
#include "child_process.h"
#include "mbpoll_reading.h"
#include "sim_server.h"

#include <gtest/gtest.h>

using namespace loadpanel::protocol;
using namespace loadpanel::sim;

namespace {

class MbpollPeer : public testing::Test {
protected:
    void SetUp() override {
        mbpoll = FindOnPath("mbpoll");
        if (mbpoll.empty()) {
            GTEST_SKIP() << "mbpoll is not installed";
        }
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        server.SetModelFrozen(true);
    }

    // mbpoll on the simulator's terminal with the line settings the panel uses; references are 1-based.
    ProgramResult Mbpoll(std::vector<std::string> arguments) const {
        std::vector<std::string> command = {mbpoll, "-m", "rtu", "-a", "1", "-b", "9600", "-P", "none", "-o", "2"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(server.DevicePath());
        return RunProgram(command);
    }

    ProgramResult MbpollWrite(const std::string& reference, const std::vector<std::string>& values) const {
        std::vector<std::string> command = {mbpoll, "-m", "rtu", "-a", "1", "-b", "9600",    "-P",
                                            "none", "-o", "2",   "-t", "4", "-r", reference, server.DevicePath()};
        command.insert(command.end(), values.begin(), values.end());
        return RunProgram(command);
    }

    std::string mbpoll;
    SimServer server{SimOptions{}};
};

TEST_F(MbpollPeer, ReadsTheEighteenRegistersTheModelHolds) {
    // Values that tell the registers apart, one past the 16-bit sign.
    server.SetRegister(RegOutput, 1);
    server.SetRegister(RegCapacityHigh, 3);
    server.SetRegister(RegCapacityLow, 40000);
    server.SetRegister(RegEnergyLow, 1234);
    server.SetRegister(RegTemperature, 47);
    server.SetRegister(RegMinutes, 5);
    server.SetRegister(RegSeconds, 9);
    const auto regs = server.Registers();

    const ProgramResult result = Mbpoll({"-t", "4", "-r", "1", "-c", "18", "-1"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::map<int, long> values = MbpollValues(result.output);
    ASSERT_EQ(values.size(), 18u) << result.output;
    for (int reg = 0; reg < kReadBlockRegisters; ++reg) {
        EXPECT_EQ(values.at(reg + 1), regs[static_cast<std::size_t>(reg)]) << "register " << reg;
    }
    EXPECT_EQ(values.at(RegCurrent + 1), 2000);
    EXPECT_EQ(values.at(RegCapacityLow + 1), 40000);
}

TEST_F(MbpollPeer, WritesThePresetsIntoTheModel) {
    // Several values: one function 16 write of registers 13..17.
    ProgramResult result = MbpollWrite("14", {"1500", "300", "1200", "3", "1"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(result.output.find("Written 5 references"), std::string::npos) << result.output;
    auto regs = server.Registers();
    EXPECT_EQ(regs[RegSetCurrent], 1500);
    EXPECT_EQ(regs[RegSetVoltage], 300);
    EXPECT_EQ(regs[RegSetPower], 1200);
    EXPECT_EQ(regs[RegBaudCode], 3);
    EXPECT_EQ(regs[RegOutput], 1);
    EXPECT_EQ(regs[RegCurrent], 1500);

    // One value: a function 6 write, here switching the output off again.
    result = MbpollWrite("18", {"0"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(server.Registers()[RegOutput], 0);
}

TEST_F(MbpollPeer, SeesTheModulesExceptionForARefusedValue) {
    const ProgramResult result = MbpollWrite("14", {"9999"});
    EXPECT_NE(result.output.find("Illegal data value"), std::string::npos) << result.output;
    EXPECT_EQ(server.Registers()[RegSetCurrent], 2000);
}

} // namespace
