// The simulator's frames against the byte tables of the unit protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/unitsim/SimWireFormat.h"

using namespace unitsim;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Pins the bytes that CSimWireFormat builds to fixed offsets, lengths and check values. The two
// readers here put multi-byte fields together low byte first, and ExpectXorFrame checks the start
// byte, XOR check and end byte shared by the frames that do not end in a CRC. The expected numbers
// are written out in the tests, so a change of layout shows up here instead of being followed
// silently.
std::uint16_t U16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t U32(const Bytes& b, std::size_t at)
{
    // The top byte is widened before its shift because a value of 0x80 or more moved up 24 bits
    // does not fit a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// XOR of bytes 1..L-3 sits at L-2, 0x5A at L-1.
void ExpectXorFrame(const Bytes& b)
{
    std::uint8_t x = 0;
    // Adding 2 on the left avoids size() - 2, which would wrap around for a frame shorter than two
    // bytes. The start byte stays out of the check: a query to unit 5 gives 05 ^ 01 ^ 00 = 04.
    for (std::size_t i = 1; i + 2 < b.size(); ++i)
        x ^= b[i];
    EXPECT_EQ(b.front(), 0xFF);
    EXPECT_EQ(b[b.size() - 2], x);
    EXPECT_EQ(b.back(), 0x5A);
}

} // namespace

TEST(SimWireFormat, RequestFramesOfTheTable)
{
    EXPECT_EQ(CSimWireFormat::Request(5, kCmdQuery), (Bytes{0xFF, 0x05, 0x01, 0x00, 0x04, 0x5A}));
    EXPECT_EQ(CSimWireFormat::Request(0xFE, kCmdStopAll), (Bytes{0xFF, 0xFE, 0x01, 0x07, 0xF8, 0x5A}));
    // The third byte counts the command and its data, so three data bytes make it 4. The code
    // 0x1234 travels as 34 12.
    EXPECT_EQ(CSimWireFormat::Request(0, kCmdCCCharge, {0x08, 0x34, 0x12}),
              (Bytes{0xFF, 0x00, 0x04, 0x02, 0x08, 0x34, 0x12, 0x28, 0x5A}));
}

TEST(SimWireFormat, Crc32IsTheStandardOne)
{
    const char* text = "123456789";
    // 0xCBF43926 is the well-known CRC-32 result for the nine ASCII digits.
    EXPECT_EQ(CSimWireFormat::Crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(SimWireFormat, QueryReplyLayouts)
{
    SUnitConfig u = SUnitConfig::ForFirmware(7, 0x68);
    u.currentRangeMa = 3000;
    u.voltageRangeV = 5;
    Bytes b = CSimWireFormat::QueryReply(u);
    ASSERT_EQ(b.size(), 15u);
    EXPECT_EQ(b[1], 7);
    EXPECT_EQ(b[2], 0x68);
    EXPECT_EQ(U16(b, 3), 3000);
    EXPECT_EQ(U16(b, 5), 5);
    ExpectXorFrame(b);

    // The third argument selects the 19-byte reply with 32-bit ranges; 100000 would not fit the
    // 16-bit field of the 15-byte reply.
    u = SUnitConfig::ForFirmware(9, 0x67, true);
    u.currentRangeMa = 100000;
    u.voltageRangeV = 60;
    b = CSimWireFormat::QueryReply(u);
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(b[2], 0x67);
    EXPECT_EQ(U32(b, 3), 100000u);
    EXPECT_EQ(U32(b, 7), 60u);
    ExpectXorFrame(b);

    u = SUnitConfig::ForFirmware(0x0A, 4097);
    u.currentRangeMa = 5000;
    u.voltageRangeV = 10;
    u.secondRangeFlag = 1;
    u.currentRange2Ma = 50;
    b = CSimWireFormat::QueryReply(u);
    ASSERT_EQ(b.size(), 25u);
    EXPECT_EQ(b[1], 0x0A);
    // 4097 does not fit one byte, so this layout carries the firmware in four bytes and the later
    // fields move up.
    EXPECT_EQ(U32(b, 2), 4097u);
    EXPECT_EQ(b[6], 1);
    EXPECT_EQ(U32(b, 7), 5000u);
    EXPECT_EQ(U32(b, 11), 10u);
    EXPECT_EQ(U16(b, 15), 50);
    ExpectXorFrame(b);
    EXPECT_EQ(u.Firmware(), 4097u);
}

TEST(SimWireFormat, DetailVersionReplyCarriesThirtyBytesOfText)
{
    std::array<char, 30> text{};
    std::memcpy(text.data(), "V4.1-2024", 9);
    const Bytes b = CSimWireFormat::DetailVersionReply(3, text);
    ASSERT_EQ(b.size(), 35u);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(std::memcmp(&b[3], "V4.1-2024", 9), 0);
    // Byte 32 is the last of the thirty text bytes that start at 3; it must stay zero after a
    // shorter text.
    EXPECT_EQ(b[32], 0);
    ExpectXorFrame(b);
}

struct SampleCase {
    std::uint32_t firmware;
    std::size_t length;
    std::size_t maskAt;      // work mask; disable mask follows
    std::size_t firstCode;   // current code of channel 0
    // Bytes from one channel to the next: 4 for two codes, 6 when a third code is carried.
    std::size_t stride;
};

class SimSampleLayout : public testing::TestWithParam<SampleCase> {};

TEST_P(SimSampleLayout, FieldsSitWhereTheTableSays)
{
    const SampleCase c = GetParam();
    std::array<SSampleChannel, kChannelsPerUnit> ch{};
    for (int k = 0; k < kChannelsPerUnit; ++k)
        ch[k] = SSampleChannel{static_cast<std::int16_t>(-100 - k), static_cast<std::int16_t>(1000 + k),
                               static_cast<std::int16_t>(2000 + k)};
    const Bytes b = CSimWireFormat::SampleReply(4, c.firmware, 0xA0, 0x01, ch);
    ASSERT_EQ(b.size(), c.length);
    EXPECT_EQ(CSimWireFormat::SampleReplyLength(c.firmware), c.length);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 4);
    EXPECT_EQ(b[c.maskAt], 0xA0);
    EXPECT_EQ(b[c.maskAt + 1], 0x01);
    for (int k = 0; k < kChannelsPerUnit; ++k) {
        // For 4097, channel 7 starts at 6 + 6 * 7 = 48 and its third code ends at byte 53, right
        // before the CRC.
        const std::size_t at = c.firstCode + c.stride * k;
        EXPECT_EQ(static_cast<std::int16_t>(U16(b, at)), -100 - k);
        EXPECT_EQ(static_cast<std::int16_t>(U16(b, at + 2)), 1000 + k);
        if (c.stride == 6) {
            EXPECT_EQ(static_cast<std::int16_t>(U16(b, at + 4)), 2000 + k);
        }
    }
    EXPECT_EQ(b.back(), 0x5A);
    if (c.length == 59) {
        EXPECT_EQ(U32(b, 54), CSimWireFormat::Crc32(b.data(), 54));
    } else {
        ExpectXorFrame(b);
    }
}

// The pairs 103 and 104, and 4096 and 4097, sit on either side of a change of layout.
INSTANTIATE_TEST_SUITE_P(Generations, SimSampleLayout,
                         testing::Values(SampleCase{101, 38, 2, 4, 4}, SampleCase{103, 38, 2, 4, 4},
                                         SampleCase{104, 54, 2, 4, 6}, SampleCase{4096, 54, 2, 4, 6},
                                         SampleCase{4097, 59, 4, 6, 6}));
