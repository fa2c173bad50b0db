// --port as COMn names the device the window maps that port to; anything else is a device path as given.
#include "arguments.h"
#include "loadctl_run.h"

#include <gtest/gtest.h>

namespace {

// Checks how the --port argument is read, first as a table of names passed straight to the parsing
// function, then through the program itself, where the error text shows which device it went for.
struct PortCase {
    const char* port;
    std::optional<int> number;
};

std::ostream& operator<<(std::ostream& out, const PortCase& c) {
    return out << "'" << c.port << "'";
}

class ComPort : public testing::TestWithParam<PortCase> {};

TEST_P(ComPort, NumberOrNone) {
    EXPECT_EQ(loadpanel::cli::ComPortNumber(GetParam().port), GetParam().number) << GetParam().port;
}

// Numbers 1 to 999 count, in upper or lower case. A leading zero, a fourth digit, a sign, a space
// or extra text on either side gives nullopt.
INSTANTIATE_TEST_SUITE_P(Names, ComPort,
                         testing::Values(PortCase{"COM1", 1}, PortCase{"com7", 7}, PortCase{"Com10", 10},
                                         PortCase{"COM999", 999}, PortCase{"COM0", std::nullopt},
                                         PortCase{"COM07", std::nullopt}, PortCase{"COM1000", std::nullopt},
                                         PortCase{"COM", std::nullopt}, PortCase{"COM1a", std::nullopt},
                                         PortCase{"COM-1", std::nullopt}, PortCase{"XCOM1", std::nullopt},
                                         PortCase{"COM 1", std::nullopt}, PortCase{"", std::nullopt},
                                         PortCase{"/dev/ttyUSB0", std::nullopt}));

TEST(ComPortOnTheLine, OpensTheMappedDevice) {
    // The device number is one below the port number, so com7 must surface as ttyUSB6. COM07 has a
    // leading zero, so it stays a path and the message repeats it unchanged.
    const ProgramResult mapped = Loadctl({"read", "--port", "com7"});
    EXPECT_EQ(mapped.exitStatus, 3) << mapped.output;
    EXPECT_NE(mapped.output.find("/dev/ttyUSB6"), std::string::npos) << mapped.output;
    const ProgramResult path = Loadctl({"read", "--port", "COM07"});
    EXPECT_EQ(path.exitStatus, 3) << path.output;
    EXPECT_NE(path.output.find("port COM07 not found"), std::string::npos) << path.output;
}

} // namespace
