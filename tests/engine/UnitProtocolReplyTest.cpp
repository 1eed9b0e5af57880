/*
 * Builds unit replies byte by byte and checks the frame rules and the verdict the parser gives on
 * them: complete, more bytes needed, or bad. The helpers first assemble a body in wire order, then
 * close it with an XOR byte or a CRC-32, and the tests cut or alter the finished frames to reach
 * one fault at a time. The fixture points the shared log at a fresh folder, so a test can compare
 * the reason logged for a rejection with the fault it planted. Expected positions and lengths
 * follow from the builders, so a change of layout has to be made in both.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "engine/UnitReplyParser.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"

namespace {

using P = CUnitProtocol;
using Bytes = std::vector<u8>;
using S = EReplyStatus;

// Low byte first: 1000 (0x03E8) goes out as E8 03. The cast to u8 drops the high bits.
void PutU16(Bytes& b, u16 v)
{
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}

void PutU32(Bytes& b, u32 v)
{
    PutU16(b, u16(v));
    PutU16(b, u16(v >> 16));
}

// FF, body, XOR of the body, 5A.
Bytes XorFrame(const Bytes& body)
{
    // The start byte is outside the XOR, so the body 01 02 03 gives FF 01 02 03 00 5A.
    Bytes frame{0xFF};
    u8 x = 0;
    for (u8 b : body) {
        frame.push_back(b);
        x ^= b;
    }
    frame.push_back(x);
    frame.push_back(0x5A);
    return frame;
}

// FF, body, CRC-32 of FF and the body, 5A.
Bytes CrcFrame(const Bytes& body)
{
    Bytes frame{0xFF};
    for (u8 b : body) frame.push_back(b);
    // The argument is evaluated before PutU32 appends anything, so the CRC covers FF and the body
    // but not itself. Unlike in the XOR frame, the start byte is covered.
    PutU32(frame, CCrc32Dll::Instance().CalcCrc32(frame.data(), u32(frame.size())));
    frame.push_back(0x5A);
    return frame;
}

// 12 body bytes and 3 of framing make 15. The EE filler stands where no test reads a value.
Bytes Query15(u8 address, u8 version, u16 curRange, u16 voltRange)
{
    Bytes body{address, version};
    PutU16(body, curRange);
    PutU16(body, voltRange);
    body.insert(body.end(), 6, 0xEE);
    return XorFrame(body);
}

// Both ranges are 32 bits wide here, which gives 16 body bytes and a frame of 19.
Bytes Query19(u8 address, u8 version, u32 curRange, u32 voltRange)
{
    Bytes body{address, version};
    PutU32(body, curRange);
    PutU32(body, voltRange);
    body.insert(body.end(), 6, 0xEE);
    return XorFrame(body);
}

// 22 body bytes make a frame of 25. There is no one-byte version: the four bytes of detail follow
// the address directly. The top byte of voltRange lands at frame byte 14, where a 15-byte reply
// would have its end byte.
Bytes Query25(u8 address, u32 detail, u8 secondRange, u32 curRange, u32 voltRange, u16 curRange2)
{
    Bytes body{address};
    PutU32(body, detail);
    body.push_back(secondRange);
    PutU32(body, curRange);
    PutU32(body, voltRange);
    PutU16(body, curRange2);
    body.insert(body.end(), 6, 0xEE);
    return XorFrame(body);
}

// With 30 characters the frame has 35 bytes: text at 3 to 32, XOR at 33, end byte at 34. The
// builder does not check the length of text30, so the caller must.
Bytes DetailReply(u8 address, const std::string& text30)
{
    Bytes body{address, 0x77};
    body.insert(body.end(), text30.begin(), text30.end());
    return XorFrame(body);
}

// Codes that tell channels and values apart, negative ones included.
i16 CurCode(int k) { return i16(-1000 * k - 1); }
// Runs from 7 to 14007 while CurCode runs from -1 to -7001 and CurCode2 from 300 to 307. No two of
// the 24 codes are equal, so a swapped channel or value shows.
i16 VoltCode(int k) { return i16(2000 * k + 7); }
i16 CurCode2(int k) { return i16(300 + k); }

// The length follows from the firmware: address, two masks and 8 x 4 value bytes plus 3 of framing
// make 38; a third value per channel adds 16 and makes 54; two more bytes after the address and a
// CRC in place of the XOR byte make 59.
Bytes SampleReply(u32 firmware, u8 address, u8 workMask, u8 disableMask)
{
    Bytes body{address};
    if (firmware >= P::kFwCrc32) body.insert(body.end(), {0x11, 0x22});
    body.push_back(workMask);
    body.push_back(disableMask);
    for (int k = 0; k < 8; ++k) {
        PutU16(body, u16(CurCode(k)));
        PutU16(body, u16(VoltCode(k)));
        if (firmware >= P::kFwThreeValues) PutU16(body, u16(CurCode2(k)));
    }
    return firmware >= P::kFwCrc32 ? CrcFrame(body) : XorFrame(body);
}

// Rejections are logged: each test reads what it wrote.
class UnitReply : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CLogFile::CreateLogDir(dir / "Log"));
        CLogFile::Instance().Init(dir / "Log/RQ_VOK_");
    }
    void TearDown() override
    {
        // The log is closed before the fixture's destructor removes dir, since TearDown runs ahead
        // of member destruction.
        CLogFile::Instance().Close();
        CLogFile::Instance().Init("");
    }
    // Reads the whole file each time, so lines written by earlier cases of the same test are in
    // the result too.
    std::string Log() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    S Query(const Bytes& b, u8 address, st_UnitQueryInfo* info = nullptr, bool timedOut = false)
    {
        return CUnitReplyParser::JudgeQuery(b.data(), u32(b.size()), address, info, timedOut);
    }
    S Detail(const Bytes& b, u8 address, st_UnitDetailVersion* v = nullptr, bool timedOut = false)
    {
        return CUnitReplyParser::JudgeDetailVersion(b.data(), u32(b.size()), address, v, timedOut);
    }
    S Sample(const Bytes& b, u8 address, u32 firmware, st_UnitSample* s = nullptr, bool timedOut = false)
    {
        return CUnitReplyParser::JudgeSample(b.data(), u32(b.size()), address, firmware, s, timedOut);
    }

    TempDir dir;
};

// n must not exceed b.size(), or the end iterator runs past the vector.
Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + n); }

// Works on its own copy, so a table can derive many faults from one good frame. The check byte is
// not recomputed, and at() throws on a position outside the frame.
Bytes With(Bytes b, size_t at, u8 value)
{
    b.at(at) = value;
    return b;
}

} // namespace

TEST(UnitProtocolCheckTest, CheckFrameRules)
{
    const Bytes good = XorFrame({0x01, 0x02, 0x03});
    EXPECT_TRUE(P::CheckFrame(good.data(), u32(good.size()), 0));
    // 4096 is the last firmware with an XOR byte and 4097 the first with a CRC, so the pair of
    // calls pins the border from both sides.
    EXPECT_TRUE(P::CheckFrame(good.data(), u32(good.size()), 4096));
    EXPECT_FALSE(P::CheckFrame(good.data(), u32(good.size()), 4097)) << "CRC firmware takes no XOR byte";
    const Bytes crc = CrcFrame({0x01, 0x02, 0x03});
    EXPECT_TRUE(P::CheckFrame(crc.data(), u32(crc.size()), 4097));
    EXPECT_FALSE(P::CheckFrame(crc.data(), u32(crc.size()), 4096));

    // Up to three bytes no XOR is tested; start and end bytes always are.
    const Bytes three{0xFF, 0x99, 0x5A};
    EXPECT_TRUE(P::CheckFrame(three.data(), 3, 104));
    EXPECT_FALSE(P::CheckFrame(three.data(), 0, 104));
    const Bytes two{0xFF, 0x5A};
    EXPECT_TRUE(P::CheckFrame(two.data(), 2, 104));
    // With a length of 1 the same FF would have to be both start and end byte.
    EXPECT_FALSE(P::CheckFrame(two.data(), 1, 104));
    // Too short to hold a CRC-32 between start and end byte.
    const Bytes five{0xFF, 0, 0, 0, 0x5A};
    // The least is 6 bytes: start, four of CRC, end.
    EXPECT_FALSE(P::CheckFrame(five.data(), 5, 4097));

    // The altered copy is a temporary that lives until the whole expression ends, so its data()
    // stays valid during the call.
    EXPECT_EQ(P::EFrameFault::StartByte, P::FindFrameFault(With(good, 0, 0xFE).data(), u32(good.size()), 104));
    EXPECT_EQ(P::EFrameFault::EndByte, P::FindFrameFault(With(good, 5, 0x5B).data(), u32(good.size()), 104));
    // Turning 02 into 12 makes the XOR of the body 10 while the check byte still says 00.
    EXPECT_EQ(P::EFrameFault::CheckValue, P::FindFrameFault(With(good, 2, 0x12).data(), u32(good.size()), 104));
    EXPECT_EQ(P::EFrameFault::CheckValue, P::FindFrameFault(With(crc, 3, 0x13).data(), u32(crc.size()), 4097));
}

TEST(UnitProtocolCheckTest, FirmwareVersionAndSampleLength)
{
    // A detail version of 0 means there is none, and the one-byte version counts (0x68 is 104);
    // otherwise the detail version wins, as in the next line.
    EXPECT_EQ(0x68u, P::FirmwareVersion(0, 0x68));
    EXPECT_EQ(4097u, P::FirmwareVersion(4097, 0x68));
    const struct {
        // Both sides of the borders 103/104 and 4096/4097 are listed. The largest u32 must fall in
        // the newest group, which a signed comparison would miss.
        u32 firmware, length;
    } cases[] = {{0, 38}, {102, 38}, {103, 38}, {104, 54}, {4096, 54}, {4097, 59}, {0xFFFFFFFF, 59}};
    for (const auto& c : cases) EXPECT_EQ(c.length, P::SampleReplyLength(c.firmware)) << c.firmware;
}

TEST_F(UnitReply, QueryRepliesOfEachLayout)
{
    st_UnitQueryInfo info;
    ASSERT_EQ(S::Complete, Query(Query15(4, 0x68, 1000, 5), 4, &info));
    EXPECT_EQ(15, info.byLayout);
    EXPECT_EQ(4, info.byAddress);
    EXPECT_EQ(0x68, info.byVersion);
    EXPECT_EQ(1000u, info.nCurRange);
    EXPECT_EQ(5u, info.nVoltRange);
    EXPECT_EQ(0u, info.nDetailVersion);
    EXPECT_EQ(0x68u, info.FirmwareVersion());

    // 100000 does not fit in 16 bits, so the range comes out right only if all four bytes are
    // read.
    ASSERT_EQ(S::Complete, Query(Query19(4, 0x67, 100000, 60), 4, &info));
    EXPECT_EQ(19, info.byLayout);
    EXPECT_EQ(0x67, info.byVersion);
    EXPECT_EQ(100000u, info.nCurRange);
    EXPECT_EQ(60u, info.nVoltRange);

    ASSERT_EQ(S::Complete, Query(Query25(0xFD, 4097, 1, 20000, 5, 500), 0xFD, &info));
    EXPECT_EQ(25, info.byLayout);
    EXPECT_EQ(0xFD, info.byAddress);
    // info still held 0x67 from the 19-byte reply: a judged reply must overwrite fields its layout
    // lacks.
    EXPECT_EQ(0, info.byVersion);
    EXPECT_EQ(4097u, info.nDetailVersion);
    EXPECT_EQ(1, info.bySecondRange);
    EXPECT_EQ(20000u, info.nCurRange);
    EXPECT_EQ(5u, info.nVoltRange);
    EXPECT_EQ(500u, info.nCurRange2);
    EXPECT_EQ(4097u, info.FirmwareVersion());
    EXPECT_EQ("", Log());
}

TEST_F(UnitReply, QueryReplyArrivingByteByByteIsJudgedOnlyWhenWhole)
{
    for (const Bytes& whole : {Query15(1, 0x68, 1000, 5), Query19(1, 0x67, 3000, 5), Query25(1, 4097, 0, 3000, 5, 0)}) {
        // At 15 bytes the head of the 19-byte form ends in EE and that of the 25-byte form in 00;
        // at 19 bytes the latter ends in EE. None looks like a finished shorter reply.
        for (size_t n = 0; n < whole.size(); ++n)
            ASSERT_EQ(S::NeedMore, Query(Head(whole, n), 1)) << whole.size() << " bytes, judged at " << n;
        st_UnitQueryInfo info;
        ASSERT_EQ(S::Complete, Query(whole, 1, &info));
        EXPECT_EQ(whole.size(), info.byLayout);
    }
    EXPECT_EQ("", Log());
}

TEST_F(UnitReply, LongerQueryReplyIsReadWithTheShortLayoutAndCheckedOverAllBytes)
{
    // 26 bytes: the XOR byte sits at 24 and covers bytes 1 to 23.
    Bytes body{2, 0x68};
    PutU16(body, 1000);
    PutU16(body, 5);
    body.insert(body.end(), 17, 0x01);
    const Bytes reply = XorFrame(body);
    ASSERT_EQ(26u, reply.size());
    st_UnitQueryInfo info;
    ASSERT_EQ(S::Complete, Query(reply, 2, &info));
    EXPECT_EQ(15, info.byLayout);
    EXPECT_EQ(0x68, info.byVersion);
    EXPECT_EQ(1000u, info.nCurRange);
    EXPECT_EQ(5u, info.nVoltRange);

    // A whole 25-byte reply followed by one more byte does not check.
    Bytes extra = Query25(2, 4097, 0, 1000, 5, 0);
    // Now 26 bytes long, so byte 24, the old 5A, is taken as the check value. The XOR over bytes 1
    // to 23 takes in the old XOR byte and comes to 0, which does not match.
    extra.push_back(0x5A);
    EXPECT_EQ(S::Bad, Query(extra, 2));
}

TEST_F(UnitReply, BadQueryReplies)
{
    const Bytes q15 = Query15(3, 0x68, 1000, 5);
    const Bytes q25 = Query25(3, 4097, 0, 1000, 5, 0);
    // Logged unit numbers are the address plus one: 4 becomes 5, and 0x83 (131) becomes 132.
    // Altering the address also upsets the XOR, yet the log must name the address.
    const struct {
        const char* name;
        Bytes bytes;
        const char* logged;
    } cases[] = {
        {"start byte of a 15-byte reply", With(q15, 0, 0xFE), "bad start byte"},
        {"address of a 15-byte reply", With(q15, 1, 4), "answered by UnitID=5"},
        {"address is unsigned", With(q15, 1, 0x83), "answered by UnitID=132"},
        {"end byte of a 25-byte reply", With(q25, 24, 0x5B), "bad end byte"},
        {"XOR of a 25-byte reply", With(q25, 23, u8(q25[23] ^ 1)), "bad check value"},
        {"value of a 25-byte reply", With(q25, 9, u8(q25[9] ^ 0x40)), "bad check value"},
    };
    for (const auto& c : cases) {
        // No time-out is passed, so these faults are final at once. A wrong XOR in a 15-byte reply
        // is absent here because it has to wait for more bytes.
        EXPECT_EQ(S::Bad, Query(c.bytes, 3)) << c.name;
        EXPECT_NE(std::string::npos, Log().find(c.logged)) << c.name;
    }
    EXPECT_NE(std::string::npos, Log().find("LEVEL=ERROR] CUnitReplyParser::JudgeQuery UnitID=4 len=15 bad start byte!"));
}

TEST_F(UnitReply, AFifteenByteCandidateThatFailsWaitsForTheLongerForms)
{
    const Bytes q25 = Query25(0, 4097, 1, 1000, 5, 2000);
    // Make the head of the 25-byte reply end in 5A so that its first 15
    // bytes look like a short reply with a wrong XOR byte.
    Bytes body(q25.begin() + 1, q25.end() - 2);
    // The body starts after FF, so body[13] is frame byte 14. The frame is then built anew to give
    // the full 25 bytes a right XOR.
    body[13] = 0x5A;
    const Bytes reply = XorFrame(body);
    ASSERT_EQ(0x5A, reply[14]);
    // Guards the premise: bytes 1 to 12 XOR to FE while byte 13 is 00. Should they ever match, the
    // head would be a valid short reply and the test would prove nothing.
    ASSERT_FALSE(P::CheckFrame(reply.data(), 15, 104));
    EXPECT_EQ(S::NeedMore, Query(Head(reply, 15), 0));
    EXPECT_EQ(S::NeedMore, Query(Head(reply, 19), 0));
    EXPECT_EQ(S::Complete, Query(reply, 0));
    EXPECT_EQ("", Log());

    // At the time-out what came is rejected with its reason.
    EXPECT_EQ(S::Bad, Query(Head(reply, 15), 0, nullptr, true));
    EXPECT_NE(std::string::npos, Log().find("len=15 bad check value"));
    // 17 is the length of no layout, so the reason is the length and not the check value.
    EXPECT_EQ(S::Bad, Query(Head(reply, 17), 0, nullptr, true));
    EXPECT_NE(std::string::npos, Log().find("len=17 short frame"));
}

TEST_F(UnitReply, NothingAtTheTimeOutIsAPlainTimeOut)
{
    EXPECT_EQ(S::Bad, Query({}, 0, nullptr, true));
    EXPECT_EQ(S::Bad, Detail({}, 0, nullptr, true));
    EXPECT_EQ(S::Bad, Sample({}, 0, 4097, nullptr, true));
    EXPECT_EQ(S::Bad, CUnitReplyParser::JudgeAck(0, 0, true));
    EXPECT_EQ("", Log());
    // Two bytes are a reply that began, so the time-out is logged as a short frame; address 6
    // appears as UnitID 7.
    EXPECT_EQ(S::Bad, CUnitReplyParser::JudgeAck(2, 6, true));
    EXPECT_NE(std::string::npos, Log().find("CUnitReplyParser::JudgeAck UnitID=7 len=2 short frame!"));
}

TEST_F(UnitReply, DetailVersionReply)
{
    const std::string text = "ZOR-BT8 V6.8 2019-05-01 build7"; // 30 bytes
    ASSERT_EQ(30u, text.size());
    const Bytes reply = DetailReply(9, text);
    ASSERT_EQ(35u, reply.size());
    EXPECT_EQ(S::NeedMore, Detail(Head(reply, 34), 9));

    st_UnitDetailVersion version;
    ASSERT_EQ(S::Complete, Detail(reply, 9, &version));
    EXPECT_EQ(9, version.byAddress);
    EXPECT_EQ(text, version.szText);

    // A longer reply is checked over all its bytes; the text stays at 3.
    Bytes body(reply.begin() + 1, reply.end() - 2);
    // The frame grows to 36 bytes and its XOR byte moves from 33 to 34, while the text keeps its
    // place.
    body.push_back(0x00);
    ASSERT_EQ(S::Complete, Detail(XorFrame(body), 9, &version));
    EXPECT_EQ(text, version.szText);
    Bytes trailing = reply;
    trailing.push_back(0x5A);
    EXPECT_EQ(S::Bad, Detail(trailing, 9));

    // The expected "UnitID=9" comes from the answering address 8 plus one, not from the address 9
    // that was asked.
    EXPECT_EQ(S::Bad, Detail(With(reply, 1, 8), 9));
    EXPECT_EQ(S::Bad, Detail(With(reply, 0, 0), 9));
    EXPECT_EQ(S::Bad, Detail(With(reply, 34, 0), 9));
    EXPECT_EQ(S::Bad, Detail(With(reply, 10, 'x'), 9));
    EXPECT_EQ(S::Bad, Detail(Head(reply, 20), 9, nullptr, true));
    const std::string log = Log();
    for (const char* reason : {"answered by UnitID=9", "bad start byte", "bad end byte", "bad check value",
                               "len=20 short frame"})
        EXPECT_NE(std::string::npos, log.find(reason)) << reason;
}

TEST_F(UnitReply, SampleRepliesOfEachFirmwareGeneration)
{
    // Takes the 38, 54 and 59-byte generations in pairs, with the border values 103, 104, 4096 and
    // 4097 among them.
    for (u32 firmware : {0u, 103u, 104u, 4096u, 4097u, 0x2000u}) {
        const Bytes reply = SampleReply(firmware, 7, 0xA0, 0x05);
        const u32 expected = P::SampleReplyLength(firmware);
        ASSERT_EQ(expected, reply.size());
        EXPECT_EQ(S::NeedMore, Sample(Head(reply, expected - 1), 7, firmware)) << firmware;

        st_UnitSample sample;
        ASSERT_EQ(S::Complete, Sample(reply, 7, firmware, &sample)) << firmware;
        EXPECT_EQ(expected, sample.byLayout);
        EXPECT_EQ(7, sample.byAddress);
        EXPECT_EQ(0xA0, sample.byWorkMask);
        EXPECT_EQ(0x05, sample.byDisableMask);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(CurCode(k), sample.nCurCode[k]) << firmware << " channel " << k;
            EXPECT_EQ(VoltCode(k), sample.nVoltCode[k]) << firmware << " channel " << k;
            // Firmware below 104 sends no second current, and the field must then read 0.
            EXPECT_EQ(firmware >= 104 ? CurCode2(k) : 0, sample.nCurCode2[k]) << firmware << " channel " << k;
        }

        // Bytes beyond the expected length are not part of the reply.
        Bytes longer = reply;
        // Unlike a query reply, which is checked over all bytes that came, a sample ends at the
        // length its firmware sets, so the end byte is looked for there and not at the last byte.
        longer.insert(longer.end(), {0x00, 0x13, 0x77});
        st_UnitSample again;
        ASSERT_EQ(S::Complete, Sample(longer, 7, firmware, &again)) << firmware;
        EXPECT_EQ(0, std::memcmp(&sample, &again, sizeof sample));
    }
    EXPECT_EQ("", Log());
}

TEST_F(UnitReply, BadSampleReplies)
{
    const Bytes v1 = SampleReply(102, 2, 0x80, 0);
    const Bytes v2 = SampleReply(104, 2, 0x80, 0);
    const Bytes v3 = SampleReply(4097, 2, 0x80, 0);
    // In the 38-byte form the XOR is at 36, in the 54-byte form at 52, and in the 59-byte form the
    // CRC is at 54 to 57. The last case leaves the exact reason open: read as 54 bytes, the frame
    // has the value byte 01 at 53 where 5A belongs.
    const struct {
        const char* name;
        Bytes bytes;
        u32 firmware;
        const char* logged;
    } cases[] = {
        {"38: start byte", With(v1, 0, 0x00), 102, "bad start byte"},
        {"38: address", With(v1, 1, 3), 102, "answered by UnitID=4"},
        {"38: XOR", With(v1, 36, u8(v1[36] ^ 0x10)), 102, "bad check value"},
        {"38: end byte", With(v1, 37, 0xA5), 102, "bad end byte"},
        {"54: value", With(v2, 20, u8(v2[20] ^ 0x01)), 104, "bad check value"},
        {"54: end byte", With(v2, 53, 0), 104, "bad end byte"},
        {"54 bytes from a unit that sends 59", v2, 4097, "len=54 short frame"},
        {"59: CRC", With(v3, 55, u8(v3[55] ^ 0x80)), 4097, "bad check value"},
        {"59: value under the CRC", With(v3, 30, u8(v3[30] ^ 0x01)), 4097, "bad check value"},
        {"59: CRC right, end byte wrong", With(v3, 58, 0x5B), 4097, "bad end byte"},
        {"59: address", With(v3, 1, 0), 4097, "answered by UnitID=1"},
        {"59 bytes read as 54 with XOR", v3, 104, "bad"},
    };
    for (const auto& c : cases) {
        // The time-out is passed so that 54 bytes from a unit that sends 59 are rejected instead
        // of waited on.
        EXPECT_EQ(S::Bad, Sample(c.bytes, 2, c.firmware, nullptr, true)) << c.name;
        EXPECT_NE(std::string::npos, Log().find(c.logged)) << c.name;
    }
}

// JudgeAck is given a count and no bytes, so the content cannot matter: fewer than three wait, and
// three or more complete, even at the time-out.
TEST(UnitProtocolAckTest, AnyThreeBytesAcknowledge)
{
    EXPECT_EQ(S::NeedMore, CUnitReplyParser::JudgeAck(0, 0));
    EXPECT_EQ(S::NeedMore, CUnitReplyParser::JudgeAck(2, 0));
    EXPECT_EQ(S::Complete, CUnitReplyParser::JudgeAck(3, 0));
    EXPECT_EQ(S::Complete, CUnitReplyParser::JudgeAck(3, 0, true));
    EXPECT_EQ(S::Complete, CUnitReplyParser::JudgeAck(512, 0));
}
