/*
 * Feeds whole Modbus RTU frames straight into a slave object and compares the bytes it returns,
 * with no terminal or timing involved. A table of request and reply pairs covers single exchanges,
 * each on a new model and slave; the tests after it cover what takes several frames or a look into
 * the model. The slave works on the fixture's own model, so the effect of a frame can be checked
 * there directly. An empty result stands for silence on the line.
 */
#include "hex_bytes.h"
#include "rtu_slave.h"

#include <gtest/gtest.h>

using loadpanel::protocol::RegCurrent;
using loadpanel::protocol::WithCrc;
using loadpanel::sim::ModuleModel;
using loadpanel::sim::RtuSlave;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ExchangeCase {
    // GoogleTest builds the test's name from this, so it must be unique in the table and hold only
    // ASCII letters, digits and underscores.
    const char* name;
    Bytes request;
    Bytes reply; // empty: no reply
};

// GoogleTest prints a failing parameter with this operator and finds it through the parameter's
// type, so it has to stay in the namespace of ExchangeCase.
std::ostream& operator<<(std::ostream& out, const ExchangeCase& c) {
    return out << c.name;
}

// A module with its start-up registers, as slave 1.
class RtuSlaveFixture {
protected:
    // Must stay above slave: members are built in the order they are declared, and slave's
    // constructor takes the model.
    ModuleModel model;
    RtuSlave slave{model, 1};
};

class RtuExchange : public RtuSlaveFixture, public testing::TestWithParam<ExchangeCase> {};

TEST_P(RtuExchange, AnswersTheRequestAsModbusSays) {
    EXPECT_EQ(slave.Handle(GetParam().request), GetParam().reply);
}

// 18 registers make 0x24 = 36 data bytes, high byte first. Register 1 holds 0x01A4 = 420, and the
// presets from register 13 on start with 0x07D0 = 2000.
const char* const kFullBlock = "01 03 24 00 00 01 A4 00 00 00 00 00 00 00 00 00 00 00 55 00 19 00 00 00 00 00 00 00 "
                               "00 07 D0 01 0E 09 C4 00 01 00 00";

// Exception 1 answers a function the slave does not serve, 2 registers outside the range open to
// that function, and 3 a wrong count, length or value. Reads cover registers 0 to 17 and block
// writes 13 to 17. The count is checked ahead of the range: 0x7E = 126 registers would also run
// past the block, yet the answer is 3. Frames passed to Hex have their CRC bytes written out,
// which checks the CRC against fixed values.
INSTANTIATE_TEST_SUITE_P(
    Frames, RtuExchange,
    testing::Values(
        ExchangeCase{"read_block", HexWithCrc("01 03 00 00 00 12"), HexWithCrc(kFullBlock)},
        ExchangeCase{"read_presets", HexWithCrc("01 03 00 0D 00 05"),
                     HexWithCrc("01 03 0A 07 D0 01 0E 09 C4 00 01 00 00")},
        ExchangeCase{"read_resistance_and_temperature", HexWithCrc("01 03 00 07 00 02"),
                     HexWithCrc("01 03 04 00 55 00 19")},
        ExchangeCase{"read_last_register", HexWithCrc("01 03 00 11 00 01"), HexWithCrc("01 03 02 00 00")},
        ExchangeCase{"read_past_the_block", HexWithCrc("01 03 00 11 00 02"), HexWithCrc("01 83 02")},
        ExchangeCase{"read_clear_register", HexWithCrc("01 03 00 12 00 01"), HexWithCrc("01 83 02")},
        ExchangeCase{"read_none", HexWithCrc("01 03 00 00 00 00"), HexWithCrc("01 83 03")},
        ExchangeCase{"read_too_many", HexWithCrc("01 03 00 00 00 7E"), HexWithCrc("01 83 03")},
        ExchangeCase{"read_with_a_byte_too_many", HexWithCrc("01 03 00 00 00 12 00"), HexWithCrc("01 83 03")},
        ExchangeCase{"output_on_echo", Hex("01 06 00 11 00 01 18 0F"), Hex("01 06 00 11 00 01 18 0F")},
        ExchangeCase{"clear_echo", Hex("01 06 00 12 00 01 E8 0F"), Hex("01 06 00 12 00 01 E8 0F")},
        ExchangeCase{"write_past_clear", HexWithCrc("01 06 00 13 00 01"), HexWithCrc("01 86 02")},
        ExchangeCase{"write_current_too_high", HexWithCrc("01 06 00 0D 17 70"), HexWithCrc("01 86 03")},
        ExchangeCase{"write_output_two", HexWithCrc("01 06 00 11 00 02"), HexWithCrc("01 86 03")},
        ExchangeCase{"write_address_zero", HexWithCrc("01 06 00 00 00 00"), HexWithCrc("01 86 03")},
        ExchangeCase{"preset_block", Hex("01 10 00 0D 00 05 0A 07 D0 01 0E 09 C4 00 01 00 00 AF AE"),
                     HexWithCrc("01 10 00 0D 00 05")},
        ExchangeCase{"preset_block_from_12", HexWithCrc("01 10 00 0C 00 02 04 00 00 07 D0"), HexWithCrc("01 90 02")},
        ExchangeCase{"preset_block_into_clear", HexWithCrc("01 10 00 11 00 02 04 00 00 00 01"), HexWithCrc("01 90 02")},
        ExchangeCase{"preset_block_short_of_data", HexWithCrc("01 10 00 0D 00 02 04 07 D0"), HexWithCrc("01 90 03")},
        ExchangeCase{"preset_block_byte_count_wrong", HexWithCrc("01 10 00 0D 00 01 04 07 D0 00 00"),
                     HexWithCrc("01 90 03")},
        ExchangeCase{"preset_block_bad_value", HexWithCrc("01 10 00 0D 00 02 04 07 D0 FF FF"), HexWithCrc("01 90 03")},
        ExchangeCase{"read_input_registers", HexWithCrc("01 04 00 00 00 01"), HexWithCrc("01 84 01")},
        ExchangeCase{"read_coils", HexWithCrc("01 01 00 00 00 01"), HexWithCrc("01 81 01")},
        ExchangeCase{"bad_crc", Hex("01 03 00 00 00 12 C5 C6"), Bytes{}},
        ExchangeCase{"crc_bytes_swapped", Hex("01 03 00 00 00 12 C7 C5"), Bytes{}},
        ExchangeCase{"other_address", HexWithCrc("02 03 00 00 00 12"), Bytes{}},
        ExchangeCase{"too_short", Hex("01 03 00"), Bytes{}},
        ExchangeCase{"address_change_broadcast", Hex("00 06 00 00 00 02 09 DA"), Hex("00 06 00 00 00 02 09 DA")},
        ExchangeCase{"broadcast_output_on", HexWithCrc("00 06 00 11 00 01"), Bytes{}},
        ExchangeCase{"broadcast_read", HexWithCrc("00 03 00 00 00 12"), Bytes{}}),
    [](const testing::TestParamInfo<ExchangeCase>& row) { return std::string(row.param.name); });

class RtuSlaveTest : public RtuSlaveFixture, public testing::Test {};

// Each step depends on the address the step before it left: 1, then 2, then 0xFE = 254. The echo
// of the last write still carries the old address 2.
TEST_F(RtuSlaveTest, BroadcastAddressChangeMovesTheModuleToTheNewAddress) {
    ASSERT_EQ(slave.Handle(Hex("00 06 00 00 00 02 09 DA")), Hex("00 06 00 00 00 02 09 DA"));
    EXPECT_EQ(slave.Address(), 2);
    EXPECT_TRUE(slave.Handle(HexWithCrc("01 03 00 11 00 01")).empty()) << "the old address is gone";
    EXPECT_EQ(slave.Handle(HexWithCrc("02 03 00 11 00 01")), HexWithCrc("02 03 02 00 00"));
    // A write of register 0 to the module's own address changes it as well.
    EXPECT_EQ(slave.Handle(HexWithCrc("02 06 00 00 00 FE")), HexWithCrc("02 06 00 00 00 FE"));
    EXPECT_EQ(slave.Address(), 254);
}

TEST_F(RtuSlaveTest, WritesReachTheModel) {
    // Five registers from 13 on: 0x07D0 = 2000 lands in the current, and the last word, for
    // register 17, switches the output on.
    ASSERT_FALSE(slave.Handle(HexWithCrc("01 10 00 0D 00 05 0A 07 D0 01 0E 09 C4 00 01 00 01")).empty());
    EXPECT_TRUE(model.OutputOn());
    EXPECT_EQ(model.Read(RegCurrent), 2000);
    ASSERT_FALSE(slave.Handle(HexWithCrc("01 06 00 11 00 00")).empty());
    EXPECT_FALSE(model.OutputOn());
    // Read back through the slave what the model holds.
    EXPECT_EQ(slave.Handle(HexWithCrc("01 03 00 0D 00 01")), HexWithCrc("01 03 02 07 D0"));
}

TEST_F(RtuSlaveTest, ARefusedBlockWriteStoresNothing) {
    const auto before = model.Registers();
    // The first word is fine, the second (cut-off 30.01 V) is not.
    EXPECT_EQ(slave.Handle(HexWithCrc("01 10 00 0D 00 02 04 03 E8 0B B9")), HexWithCrc("01 90 03"));
    // The first word, 0x03E8 = 1000, differs from the start-up 2000, so a slave that stored it
    // before checking the second would fail here.
    EXPECT_EQ(model.Registers(), before);
}

TEST_F(RtuSlaveTest, ForcedExceptionAnswersEverythingAndCarriesOutNothing) {
    for (std::uint8_t code = 1; code <= 3; ++code) {
        EXPECT_EQ(slave.Handle(HexWithCrc("01 03 00 00 00 12"), code), WithCrc({0x01, 0x83, code}));
        EXPECT_EQ(slave.Handle(Hex("01 06 00 11 00 01 18 0F"), code), WithCrc({0x01, 0x86, code}));
        // If the address change were carried out, the next round's requests to address 1 would get
        // no answer.
        EXPECT_EQ(slave.Handle(Hex("00 06 00 00 00 02 09 DA"), code), WithCrc({0x00, 0x86, code}));
    }
    EXPECT_FALSE(model.OutputOn());
    EXPECT_EQ(slave.Address(), 1);
    EXPECT_TRUE(slave.Handle(HexWithCrc("02 03 00 00 00 12"), 2).empty()) << "still deaf to other addresses";
    EXPECT_TRUE(slave.Handle(Hex("01 03 00 00 00 12 C5 C6"), 2).empty()) << "and to bad CRCs";
}

TEST(RtuSlave, RefusesTheBroadcastAddressForItself) {
    ModuleModel model;
    EXPECT_THROW(RtuSlave(model, 0), std::invalid_argument);
}

} // namespace
