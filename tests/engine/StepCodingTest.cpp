#include <gtest/gtest.h>

#include "engine/StepCoding.h"

namespace {

TEST(StepCodingTest, CommandOfEachStepType)
{
    const struct {
        u8 type;
        u8 command;
    } cases[] = {{1, 0x02}, {2, 0x01}, {3, 0x04}, {4, 0x01}, {5, 0x00}, {6, 0x05}, {7, 0x0B},
                 {8, 0x0C}, {9, 0x0D}, {10, 0x0E}, {11, 0x0F}, {12, 0x05}, {13, 0x05}, {0, 0x05}, {200, 0x05}};
    for (const auto& c : cases) EXPECT_EQ(c.command, CStepCoding::CommandOf(c.type)) << "type " << int(c.type);
}

TEST(StepCodingTest, MultiplierByCurrentRange)
{
    EXPECT_EQ(10000u, CStepCoding::CurMultiplier(9));
    EXPECT_EQ(1000u, CStepCoding::CurMultiplier(10));
    EXPECT_EQ(1000u, CStepCoding::CurMultiplier(99));
    EXPECT_EQ(100u, CStepCoding::CurMultiplier(100));
    EXPECT_EQ(100u, CStepCoding::CurMultiplier(999));
    EXPECT_EQ(10u, CStepCoding::CurMultiplier(1000));
}

TEST(StepCodingTest, CodesOnTheFullScale)
{
    // 1000 mA range, multiplier 10: half the range is 8064 (8064.5 truncated).
    EXPECT_EQ(8064, CStepCoding::CurrentToCode(5000, 1000, 10));
    EXPECT_EQ(16128, CStepCoding::CurrentToCode(10000, 1000, 10));
    EXPECT_EQ(0, CStepCoding::CurrentToCode(0, 1000, 10));
    // 5 V range: 4.2 V is 42000 in 0.1 mV.
    EXPECT_EQ(13548, CStepCoding::VoltageToCode(42000, 5));
    EXPECT_EQ(16128, CStepCoding::VoltageToCode(50000, 5));
    // 5000 mW on 1000 mA / 5 V: 50000 / 50000 of the scale.
    EXPECT_EQ(16128, CStepCoding::PowerToCode(50000, 1000, 10, 5));
    EXPECT_EQ(8064, CStepCoding::PowerToCode(25000, 1000, 10, 5));
    // 100 mOhm: f = 0.4, 5 * 1000 / (0.4 * 1000) * 16128 = 201600 (beyond 16 bits).
    EXPECT_EQ(201600, CStepCoding::ResistanceToCode(100, 1000, 5));
    EXPECT_EQ(0xFFFF, CStepCoding::ResistanceToCode(0, 1000, 5));
}

TEST(StepCodingTest, CodesOutsideSixteenBitsAreNotSendable)
{
    EXPECT_TRUE(CStepCoding::IsSendable(0));
    EXPECT_TRUE(CStepCoding::IsSendable(0xFFFF));
    EXPECT_FALSE(CStepCoding::IsSendable(0x10000));
    EXPECT_FALSE(CStepCoding::IsSendable(-1));
    // Five times the range would wrap to a small code if it were cut.
    EXPECT_FALSE(CStepCoding::IsSendable(CStepCoding::CurrentToCode(50000 * 10, 1000, 10)));
    // A negative set-value and a zero range give no sendable code.
    EXPECT_FALSE(CStepCoding::IsSendable(CStepCoding::CurrentToCode(-5000, 1000, 10)));
    EXPECT_FALSE(CStepCoding::IsSendable(CStepCoding::VoltageToCode(42000, 0)));
    EXPECT_EQ(CStepCoding::kNoCode, CStepCoding::CurrentToCode(100, 0, 10));
}

} // namespace
