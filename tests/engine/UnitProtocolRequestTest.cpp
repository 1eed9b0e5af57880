/*
 * Pins the exact bytes of the requests sent to a unit, along with their time-outs and whether a
 * reply is awaited. Static builders return a finished frame, which the tests copy into a vector
 * and compare with literal bytes. A builder given a channel or command it cannot encode returns an
 * invalid, empty frame, so callers have to check for that before sending. Copying out is all or
 * nothing.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/UnitRequestFrame.h"

namespace {

using P = CUnitProtocol;
using Bytes = std::vector<u8>;

// Copies the bytes out, so a comparison covers the length as well as the content and a failure
// prints both sides.
Bytes BytesOf(const CUnitRequestFrame& frame)
{
    return Bytes(frame.Data(), frame.Data() + frame.Length());
}

struct RequestCase {
    const char* name;
    CUnitRequestFrame frame;
    Bytes bytes;
};

TEST(UnitProtocolRequestTest, ExactBytesOfEveryRequest)
{
    // Between FF and 5A come the address, the count of bytes up to the XOR, the command and its
    // data. CCCharge(0, 3, 0x1234) gives count 04, command 02, channel 3 as the bit 08, and the
    // code low byte first as 34 12; 00^04^02^08^34^12 is 28. A rest is a discharge with code 0,
    // and ChannelCommand with 0F must give the same frame as CRCharge.
    const RequestCase cases[] = {
        {"query address 5", CUnitRequestFrame::Query(5), {0xFF, 0x05, 0x01, 0x00, 0x04, 0x5A}},
        {"detail version", CUnitRequestFrame::DetailVersion(2), {0xFF, 0x02, 0x01, 0x2F, 0x2C, 0x5A}},
        {"broadcast stop", CUnitRequestFrame::BroadcastStopAll(), {0xFF, 0xFE, 0x01, 0x07, 0xF8, 0x5A}},
        {"CC charge ch 3", CUnitRequestFrame::CCCharge(0, 3, 0x1234),
         {0xFF, 0x00, 0x04, 0x02, 0x08, 0x34, 0x12, 0x28, 0x5A}},
        // 5 V / 1000 mA unit, address 0, channel 0: 500 mA charge, rest, stop.
        {"CC charge 500 mA", CUnitRequestFrame::CCCharge(0, 0, 0x1F80),
         {0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A}},
        {"rest", CUnitRequestFrame::CCDischarge(0, 0, 0), {0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A}},
        {"stop", CUnitRequestFrame::Stop(0, 0), {0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A}},
        {"CC discharge", CUnitRequestFrame::CCDischarge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x01, 0x20, 0xCD, 0xAB, 0x53, 0x5A}},
        {"CV charge", CUnitRequestFrame::CVCharge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x04, 0x20, 0xCD, 0xAB, 0x56, 0x5A}},
        {"CP discharge", CUnitRequestFrame::CPDischarge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x0C, 0x20, 0xCD, 0xAB, 0x5E, 0x5A}},
        {"CP charge", CUnitRequestFrame::CPCharge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x0D, 0x20, 0xCD, 0xAB, 0x5F, 0x5A}},
        {"CR discharge", CUnitRequestFrame::CRDischarge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x0E, 0x20, 0xCD, 0xAB, 0x5C, 0x5A}},
        {"CR charge", CUnitRequestFrame::CRCharge(0x10, 5, 0xABCD),
         {0xFF, 0x10, 0x04, 0x0F, 0x20, 0xCD, 0xAB, 0x5D, 0x5A}},
        {"CC charge by command byte", CUnitRequestFrame::ChannelCommand(0x10, 5, 0x0F, 0xABCD),
         {0xFF, 0x10, 0x04, 0x0F, 0x20, 0xCD, 0xAB, 0x5D, 0x5A}},
        {"CC-CV charge ch 7", CUnitRequestFrame::CCCVCharge(1, 7, 0x1234, 0x5678),
         {0xFF, 0x01, 0x06, 0x0B, 0x80, 0x34, 0x12, 0x78, 0x56, 0x84, 0x5A}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.bytes, BytesOf(c.frame)) << c.name;
}

TEST(UnitProtocolRequestTest, SampleRequestOfEachFirmwareGeneration)
{
    // From 103 on a flag byte follows the command: bit 0 says that the previous sample failed, and
    // bit 1 is set from 4097 on, giving 00 to 03. Firmware 103 already takes the flag although its
    // reply still has the 38-byte layout, so the two borders must not be merged.
    const struct {
        u32 firmware;
        bool previousFailed;
        Bytes bytes;
    } cases[] = {
        {0x66, false, {0xFF, 0x03, 0x01, 0x06, 0x04, 0x5A}}, // 102: no flag
        {0x66, true, {0xFF, 0x03, 0x01, 0x06, 0x04, 0x5A}},
        {103, false, {0xFF, 0x03, 0x02, 0x06, 0x00, 0x07, 0x5A}},
        {103, true, {0xFF, 0x03, 0x02, 0x06, 0x01, 0x06, 0x5A}},
        {4096, false, {0xFF, 0x03, 0x02, 0x06, 0x00, 0x07, 0x5A}},
        {4096, true, {0xFF, 0x03, 0x02, 0x06, 0x01, 0x06, 0x5A}},
        {4097, false, {0xFF, 0x03, 0x02, 0x06, 0x02, 0x05, 0x5A}},
        {4097, true, {0xFF, 0x03, 0x02, 0x06, 0x03, 0x04, 0x5A}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bytes, BytesOf(CUnitRequestFrame::Sample(3, c.firmware, c.previousFailed)))
            << "firmware " << c.firmware << " failed " << c.previousFailed;
}

TEST(UnitProtocolRequestTest, TimeoutsAndReplies)
{
    // Sample, charge and stop share one time-out, while the query has a shorter one and the detail
    // version a longer one.
    EXPECT_EQ(60, CUnitRequestFrame::Query(0).Timeout());
    EXPECT_EQ(900, CUnitRequestFrame::DetailVersion(0).Timeout());
    EXPECT_EQ(300, CUnitRequestFrame::Sample(0, 4097, false).Timeout());
    EXPECT_EQ(300, CUnitRequestFrame::CCCVCharge(0, 0, 1, 2).Timeout());
    EXPECT_EQ(300, CUnitRequestFrame::Stop(0, 1).Timeout());
    EXPECT_TRUE(CUnitRequestFrame::Stop(0, 1).ExpectsReply());
    EXPECT_TRUE(CUnitRequestFrame::Query(0).ExpectsReply());
    // Nobody may wait after the broadcast: of the frames in this test, it alone expects no reply.
    EXPECT_FALSE(CUnitRequestFrame::BroadcastStopAll().ExpectsReply());
}

TEST(UnitProtocolRequestTest, NoFrameForAChannelOutsideTheUnitOrACommandWithoutOneCode)
{
    // Channels run from 0 to 7, as each is one bit of a byte. ChannelCommand carries exactly one
    // code, so it must refuse stop and sample, which carry none, and CC-CV charge, which carries
    // two.
    const CUnitRequestFrame refused[] = {
        CUnitRequestFrame::CCCharge(0, 8, 100),       CUnitRequestFrame::CCCharge(0, -1, 100),
        CUnitRequestFrame::Stop(0, 8),                CUnitRequestFrame::CCCVCharge(0, 31, 1, 2),
        CUnitRequestFrame::ChannelCommand(0, 0, P::kCmdStop, 1),
        CUnitRequestFrame::ChannelCommand(0, 0, P::kCmdCCCVCharge, 1),
        CUnitRequestFrame::ChannelCommand(0, 0, P::kCmdSample, 1),
    };
    for (const auto& frame : refused) {
        EXPECT_FALSE(frame.IsValid());
        EXPECT_EQ(0u, frame.Length());
        EXPECT_FALSE(frame.ExpectsReply());
        // Larger than the longest request, so the 0 returned is due to the refused frame and not
        // to a lack of room.
        u8 buffer[16] = {};
        EXPECT_EQ(0u, frame.CopyTo(buffer, sizeof buffer));
    }
}

TEST(UnitProtocolRequestTest, CopyToNeedsRoomForTheWholeFrame)
{
    // The longest request: 11 bytes, with two codes after the channel bit.
    const auto frame = CUnitRequestFrame::CCCVCharge(1, 7, 0x1234, 0x5678);
    u8 buffer[P::kMaxRequestFrame + 1] = {};
    EXPECT_EQ(0u, frame.CopyTo(buffer, P::kMaxRequestFrame - 1));
    // A frame starts with FF, so a 0 here shows that no part of it was written when the room was
    // one byte short.
    EXPECT_EQ(0, buffer[0]);
    ASSERT_EQ(11u, frame.CopyTo(buffer, sizeof buffer));
    EXPECT_EQ(BytesOf(frame), Bytes(buffer, buffer + 11));
    // The buffer has one byte more than the frame, and that byte must stay untouched.
    EXPECT_EQ(0, buffer[11]);
}

} // namespace
