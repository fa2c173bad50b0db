// The rule book: clearing, address ranges, preset scaling, rounding and limits, one row per case.
#include "address_rule.h"
#include "clear_rule.h"
#include "preset_limits.h"
#include "requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace loadpanel::protocol {
namespace {

// Zero is the single value that permits clearing. The other values, -1 included, must refuse, so a
// state that is not known to be off counts as not off.
TEST(ClearRuleTest, OnlyWithTheOutputOff) {
    const struct {
        std::int32_t powerState;
        bool allowed;
    } rows[] = {{0, true}, {1, false}, {-1, false}, {2, false}, {32767, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(ClearAllowed(row.powerState), row.allowed) << row.powerState;
    }
}

// The same text can be valid in one range and not in another, so each row names its range. An
// empty expected value means the text is refused.
struct AddressRow {
    const AddressRange* range;
    const char* text;
    std::optional<std::uint8_t> expected;
};

void PrintTo(const AddressRow& row, std::ostream* os) {
    *os << RangeText(*row.range) << " takes '" << row.text << "'";
}

class AddressRuleTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(AddressRuleTest, TakesOnlyItsRange) {
    EXPECT_EQ(AddressIn(*GetParam().range, GetParam().text), GetParam().expected) << GetParam().text;
}

// The text must be a plain decimal number from start to end: leading zeros are accepted, so 007
// gives 7, while a sign, a space, a trailing letter or an empty text is refused. 256 must be
// refused too, since cut to a byte it would turn into 0, the broadcast address.
INSTANTIATE_TEST_SUITE_P(
    Uses, AddressRuleTest,
    ::testing::Values(
        // The window: any byte, broadcast included.
        AddressRow{&kWindowAddressRange, "0", 0}, AddressRow{&kWindowAddressRange, "1", 1},
        AddressRow{&kWindowAddressRange, "247", 247}, AddressRow{&kWindowAddressRange, "255", 255},
        AddressRow{&kWindowAddressRange, "256", std::nullopt}, AddressRow{&kWindowAddressRange, "007", 7},
        // One module: never the broadcast address, up to the last the window's lists offer.
        AddressRow{&kModuleAddressRange, "0", std::nullopt}, AddressRow{&kModuleAddressRange, "1", 1},
        AddressRow{&kModuleAddressRange, "248", 248}, AddressRow{&kModuleAddressRange, "255", 255},
        AddressRow{&kModuleAddressRange, "256", std::nullopt}, AddressRow{&kModuleAddressRange, "", std::nullopt},
        AddressRow{&kModuleAddressRange, "1000", std::nullopt}, AddressRow{&kModuleAddressRange, "-1", std::nullopt},
        AddressRow{&kModuleAddressRange, "1a", std::nullopt}, AddressRow{&kModuleAddressRange, " 1", std::nullopt}));

TEST(AddressRuleTest, TheBroadcastAddressIsNoModule) {
    EXPECT_EQ(kBroadcastAddress, 0);
    // The two ranges differ at their lower end: the window's includes 0, the module's starts at 1.
    // Code that needs one particular module has to use the second.
    EXPECT_TRUE(InRange(kWindowAddressRange, kBroadcastAddress));
    EXPECT_FALSE(InRange(kModuleAddressRange, kBroadcastAddress));
    EXPECT_EQ(RangeText(kModuleAddressRange), "1 .. 255");
    // The address change goes to the broadcast address whatever module is chosen.
    EXPECT_EQ(AddressChangeRequest(5)[0], kBroadcastAddress);
}

// The value is in the unit the user sees (A, V or W), the expected number is the register word.
struct ScaleRow {
    const PresetLimit* limit;
    double value;
    std::uint16_t expected;
};

void PrintTo(const ScaleRow& row, std::ostream* os) {
    *os << row.limit->name << " " << row.value;
}

class PresetScaleTest : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(PresetScaleTest, ScalesAndRoundsTiesToEven) {
    EXPECT_EQ(ScaledPreset(*GetParam().limit, GetParam().value), GetParam().expected)
        << GetParam().limit->name << " " << GetParam().value;
}

// Current is scaled by 1000, voltage and power by 100. The tie 2.125 V becomes 212.5 and goes to
// 212, and 0.625 W becomes 62.5 and goes to 62. 655.35 W gives 65535, the largest word. That is
// far above the 30 W limit, so scaling checks what a register can hold and not what the module
// permits.
INSTANTIATE_TEST_SUITE_P(
    Presets, PresetScaleTest,
    ::testing::Values(ScaleRow{&kSetCurrentLimit, 1.5, 1500}, ScaleRow{&kSetCurrentLimit, 0.01, 10},
                      ScaleRow{&kSetCurrentLimit, 2.0005, 2001}, // just above 2000.5 in binary: up
                      ScaleRow{&kSetCurrentLimit, 0.0025, 2},    // a tie: to even, where lround gave 3
                      ScaleRow{&kSetCurrentLimit, 0.0035, 4},    // a tie: to even, up
                      ScaleRow{&kCutoffVoltageLimit, 3.0, 300}, ScaleRow{&kCutoffVoltageLimit, 2.125, 212},
                      ScaleRow{&kCutoffVoltageLimit, 2.7, 270}, ScaleRow{&kCutoffVoltageLimit, 0.1, 10},
                      ScaleRow{&kPowerLimitLimit, 25, 2500}, ScaleRow{&kPowerLimitLimit, 12.5, 1250},
                      ScaleRow{&kPowerLimitLimit, 0.625, 62}, ScaleRow{&kPowerLimitLimit, 655.35, 65535}));

TEST(PresetScaleTest, ValuesNoRegisterHoldsAreACallersFault) {
    // After scaling, -0.01 is -1 and 655.36 is 65536, one step outside the word on either side.
    // NaN and infinity have to be caught before the conversion, because turning them into an
    // integer is undefined behaviour in C++.
    for (const double value : {-0.01, 655.36, 1e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(ScaledPreset(kCutoffVoltageLimit, value), std::out_of_range) << value;
    }
}

TEST(PresetScaleTest, TheBlockWriteCarriesTheSameWords) {
    // The window's path (already scaled doubles) and the preset type's path give the same frame.
    const Presets presets{ScaledPreset(kSetCurrentLimit, 0.0025), ScaledPreset(kCutoffVoltageLimit, 2.125),
                          ScaledPreset(kPowerLimitLimit, 12.5)};
    // The left side holds words that are already rounded, the right side rounds 2.5 to 2 and 212.5
    // to 212 while building the frame. Equal frames show that both paths use the same rounding.
    EXPECT_EQ(PresetBlockWrite(1, presets, 3, 1), PresetBlockWrite(1, 2.5, 212.5, 1250, 3, 1));
    // The presets keep the rounded word, not the number entered: 0.0025 A was stored as 2 mA and
    // reads back as 0.002 A.
    EXPECT_DOUBLE_EQ(presets.SetCurrentA(), 0.002);
    EXPECT_DOUBLE_EQ(presets.CutoffV(), 2.12);
    EXPECT_DOUBLE_EQ(presets.PowerLimitW(), 12.5);
}

// The value is in A, V or W, before scaling. A limit applies to this number, so 0.0099 A is
// refused even though it would round to 10 mA, the lowest permitted setting.
struct LimitRow {
    const PresetLimit* limit;
    double value;
    bool within;
};

void PrintTo(const LimitRow& row, std::ostream* os) {
    *os << row.limit->name << " " << row.value;
}

class PresetLimitTest : public ::testing::TestWithParam<LimitRow> {};

TEST_P(PresetLimitTest, BoundsAreInclusive) {
    const LimitRow& row = GetParam();
    EXPECT_EQ(WithinLimit(*row.limit, row.value), row.within) << row.limit->name << " " << row.value;
    // PresetRegister applies the limit before it scales, so it returns a word exactly when the
    // value is within the limit. A value outside gives an empty result here, where ScaledPreset
    // throws for one that no register can hold.
    EXPECT_EQ(PresetRegister(*row.limit, row.value).has_value(), row.within);
}

// The captions say 0.001-5A, 1.5-30V and 1-30W; what applies is 0.01..5 A, 0.1..30 V and 1..30 W.
INSTANTIATE_TEST_SUITE_P(
    Captions, PresetLimitTest,
    ::testing::Values(LimitRow{&kSetCurrentLimit, 0.001, false}, LimitRow{&kSetCurrentLimit, 0.0099, false},
                      LimitRow{&kSetCurrentLimit, 0.01, true}, LimitRow{&kSetCurrentLimit, 5, true},
                      LimitRow{&kSetCurrentLimit, 5.001, false}, LimitRow{&kCutoffVoltageLimit, 0.09, false},
                      LimitRow{&kCutoffVoltageLimit, 0.1, true}, LimitRow{&kCutoffVoltageLimit, 1.0, true},
                      LimitRow{&kCutoffVoltageLimit, 30, true}, LimitRow{&kCutoffVoltageLimit, 30.01, false},
                      LimitRow{&kPowerLimitLimit, 0.99, false}, LimitRow{&kPowerLimitLimit, 1, true},
                      LimitRow{&kPowerLimitLimit, 30, true}, LimitRow{&kPowerLimitLimit, 31, false},
                      LimitRow{&kPowerLimitLimit, std::nan(""), false}));

TEST(PresetLimitTest, PresetsWithinNamesTheFirstOneOutside) {
    std::string why;
    const std::optional<Presets> ok = PresetsWithin(1.5, 3.0, 10, why);
    // An assertion, because the lines below dereference the optional.
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->setCurrentMa, 1500);
    EXPECT_EQ(ok->cutoff10mV, 300);
    EXPECT_EQ(ok->powerLimit10mW, 1000);
    // Cutoff and power limit are both too high. The message names the cutoff alone, because the
    // values are checked in argument order and the first failure ends the check.
    EXPECT_FALSE(PresetsWithin(1.5, 31, 40, why));
    EXPECT_EQ(why, "cutoff 31 V is outside 0.1 .. 30 V");
}

TEST(PresetLimitTest, PresetsOfTheReadBlock) {
    // The presets sit in registers 13 to 15 of the block and are taken over as raw words, with no
    // scaling: 305 stays 305 and means 3.05 V.
    std::array<std::uint16_t, 18> registers{};
    registers[13] = 1234;
    registers[14] = 305;
    registers[15] = 2500;
    const Presets p = PresetsOf(registers);
    EXPECT_EQ(p.setCurrentMa, 1234);
    EXPECT_EQ(p.cutoff10mV, 305);
    EXPECT_EQ(p.powerLimit10mW, 2500);
}

} // namespace
} // namespace loadpanel::protocol
