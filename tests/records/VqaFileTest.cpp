/*
 * Compares what CFileVqa8 writes with expected byte images, and checks what it reads, counts or
 * refuses. The file tests work in a temporary directory under a manual clock, and make their file
 * with CreateVqa or MakeFile. An existing file is opened and its header read before records are
 * read or appended. A new one is opened and created first. The layout behind the numbers is 2048
 * bytes of header, 42 and 211 bytes of channel and test data, 22 bytes per step entry, then the
 * records.
 */
#include <gtest/gtest.h>
#include <thread>

#include "VqaTestFiles.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"
#include "records/VqaStepTable.h"
#include "tests/support/TempDir.h"

using namespace VqaTest;

namespace {

// Copies the value as it lies in memory, so the expected images hold on a little-endian host only.
std::string Le32(u32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Le16(u16 v) { return std::string(reinterpret_cast<const char*>(&v), 2); }

// Replaces as many bytes as it puts in, so the image keeps its length while the new bytes fit.
// Past the end the image would grow, and an offset beyond the end throws.
std::string Put(std::string image, size_t offset, const std::string& bytes)
{
    image.replace(offset, bytes.size(), bytes);
    return image;
}

class VqaFile : public testing::Test {
protected:
    void SetUp() override { Clock::Install(&clock); }
    // Install was given the address of a member, so the clock is taken out before the fixture is
    // destroyed.
    void TearDown() override { Clock::Install(nullptr); }

    TempDir dir;
    std::string path = dir / "data.vqa";
    // 2024-03-05 12:00:00 UTC
    CManualClock clock{std::chrono::system_clock::from_time_t(1709640000)};
};

} // namespace

namespace {

// Takes the time in minutes, while the table built from the step holds seconds: 60 here becomes
// 3600 there.
st_Step MakeStep(u32 no, u32 type, u32 current, u32 minutes, u32 voltage, u32 capacity, u32 deltaV, u32 power)
{
    st_Step step;
    step.nStepNo = no;
    step.nType = type;
    step.nCurrent = current;
    step.nTime = minutes;
    step.nVoltage = voltage;
    step.nCapacity = capacity;
    step.nDeltaV = deltaV;
    step.nPower = power;
    return step;
}

std::string StepBytes(u8 entry, u8 type, std::initializer_list<u32> values)
{
    // Braces make a string of these two characters; parentheses would take the first as a repeat
    // count.
    std::string bytes{static_cast<char>(entry), static_cast<char>(type)};
    for (u32 v : values) bytes += Le32(v);
    return bytes;
}

} // namespace

// A program CC charge, CP discharge, rest: four step entries (the CP step
// brings an extra one with its power), every byte where the file's layout
// puts it.
TEST_F(VqaFile, HeaderBlocksAndStepTableOfAThreeStepProgramAreByteExact)
{
    // Entry numbers run ahead of step numbers after the CP step: step 2 fills entries 2 and 3, so
    // the rest, step 3, becomes entry 4.
    CStepList program;
    program.Add(MakeStep(1, 1, 5000, 60, 42000, 1000, 50, 0)); // 500 mA x10, 60 min, 4.2 V, 1000 mAh, -dV 5 mV
    program.Add(MakeStep(2, 8, 100, 30, 30000, 800, 0, 20000)); // cut-off 10 mA, 3.0 V, 2000 mW x10
    program.Add(MakeStep(3, 4, 0, 10, 0, 0, 0, 0));             // rest 10 min
    const std::vector<st_StepInfoVer1> table = BuildStepInfoTable(program, 10);
    ASSERT_EQ(table.size(), 4u);

    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
    const i32 written = file.CreateVqa(ChlInfo(), TestInfo(), table.data(), 4, 1.5f, "", "V6.8 build 12");
    EXPECT_EQ(written, 2048 + 42 + 211 + 88);

    std::string head(2048, '\0');
    head = Put(head, 0, "HALVIK20240305");
    head = Put(head, 14, Le16(8));
    // Pairs of offset and length, 8 bytes each, start at byte 16. Pair 0 is the channel block,
    // pair 1 the test block at 2048 + 42 = 2090, pair 4 (byte 48) the step table, and pair 6 (byte
    // 64) the records, with length 0.
    head = Put(head, 16, Le32(2048) + Le32(42) + Le32(2090) + Le32(211));
    head = Put(head, 48, Le32(2301) + Le32(88));
    head = Put(head, 64, Le32(2389) + Le32(0));
    head = Put(head, 112, "V6.8 build 12");
    head = Put(head, 144, std::string("\x00\x00\xc0\x3f", 4)); // 1.5f
    std::string chl(42, '\0');
    chl = Put(chl, 0, Le16(3) + Le16(402) + Le16(0x6501));
    chl = Put(chl, 22, Le32(10) + Le32(5000) + Le32(5000) + Le32(5) + Le32(5));
    std::string test(211, '\0');
    test = Put(test, 0, std::string("\x04\x02\x03", 3) + Le32(1));
    test = Put(test, 36, "2024.03.05 12:00:00");
    const std::string steps = StepBytes(1, 1, {5000, 3600, 42000, 1000, 50}) +
                              StepBytes(2, 8, {100, 1800, 30000, 800, 0}) + StepBytes(3, 0xFE, {20000, 0, 0, 0, 0}) +
                              StepBytes(4, 4, {600, 0, 0, 0, 0});
    EXPECT_EQ(ReadWholeFile(path), head + chl + test + steps);
}

TEST_F(VqaFile, StepTableValuesFollowTheStepType)
{
    CStepList program;
    program.Add(MakeStep(1, 3, 200, 90, 42000, 1500, 0, 0));     // CV charge: voltage first, cut-off current third
    program.Add(MakeStep(2, 10, 300, 20, 27000, 900, 0, 1500));  // CR discharge: 1500 milliohm
    program.Add(MakeStep(3, 7, 5000, 120, 42000, 2000, 250, 0)); // CC-CV: cut-off current last
    program.Add(MakeStep(4, 5, 1, 3, 0, 0, 0, 0));               // cycle to step 1, 3 passes
    program.Add(MakeStep(5, 6, 0, 0, 0, 0, 0, 0));               // end
    const std::vector<st_StepInfoVer1> table = BuildStepInfoTable(program, 100);
    // Takes the entries as raw memory, so padding inside st_StepInfoVer1 would show as a mismatch.
    // Six entries make 6 * 22 = 132 bytes.
    std::string bytes(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(st_StepInfoVer1));
    // Five steps give six entries, because the CR step adds a 0xFE entry. Its 1500 comes out as
    // 150000 with 100 as the builder's second argument.
    EXPECT_EQ(bytes, StepBytes(1, 3, {42000, 5400, 200, 1500, 0}) + StepBytes(2, 10, {300, 1200, 27000, 900, 0}) +
                         StepBytes(3, 0xFE, {150000, 0, 0, 0, 0}) + StepBytes(4, 7, {5000, 7200, 42000, 2000, 250}) +
                         StepBytes(5, 5, {1, 3, 0, 0, 0}) + StepBytes(6, 6, {0, 0, 0, 0, 0}));
}

TEST_F(VqaFile, DataAndLogRecordsAreByteExactWithTheirCrc)
{
    // nCrc stays zero here: the CRC is worked out on writing, over the first 55 bytes, and stored
    // in the last four.
    st_VqaData data{};
    data.byKind = 0;
    data.nRecordIndex = 7;
    data.nCycle = 1;
    data.byStep = 2;
    data.byStepType = 8;
    data.nStepTime = 125;
    data.nVoltage = 36512;
    data.nCurrent = -12345;
    data.nCapacity = 1543125;
    data.nEnergy = 5634000000LL;
    data.nTime = 1709640000;
    st_VqaData event{};
    event.byKind = 0xFF;
    event.nRecordIndex = 8;
    event.nStepTime = 2; // event code: user stop
    event.nVoltage = 36400;
    event.nCapacity = 1709640060;
    event.nEnergy = 5634000000LL;
    event.nTime = 1709640060;

    MakeFile(path, 8, 0);
    {
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
        ASSERT_EQ(file.ReadHead(), 2048);
        EXPECT_EQ(file.WriteVqaData(data), 59);
        EXPECT_EQ(file.WriteVqaData(event), 59);
    }
    const std::string all = ReadWholeFile(path);
    // Field offsets are kind 0, index 1, cycle 5, step 9, step type 10, step time 11, voltage 15,
    // current 19, capacity 31, energy 39, time 47 and CRC 55. The voltage 36512, for instance, is
    // 0x8EA0 and appears as a0 8e 00 00. The explicit length keeps the zero bytes in the string.
    EXPECT_EQ(all.substr(RecordAt(8, 0)),
              std::string("\x00\x07\x00\x00\x00\x01\x00\x00\x00\x02\x08\x7d\x00\x00\x00\xa0\x8e\x00\x00\xc7\xcf\xff\xff"
                          "\x00\x00\x00\x00\x00\x00\x00\x00\xd5\x8b\x17\x00\x00\x00\x00\x00\x80\x04\xd0\x4f\x01\x00\x00"
                          "\x00\x40\x09\xe7\x65\x00\x00\x00\x00\xa0\xd2\x2d\xb7",
                          59) +
                  std::string("\xff\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x30\x8e\x00\x00\x00\x00\x00"
                              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x7c\x09\xe7\x65\x00\x00\x00\x00\x80\x04\xd0\x4f\x01"
                              "\x00\x00\x00\x7c\x09\xe7\x65\x00\x00\x00\x00\x5e\x08\x20\x39",
                              59));
}

TEST_F(VqaFile, CreateWithFiveEntriesPlacesTheRecordsAfterTheTable)
{
    const auto table = Steps(5);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
    EXPECT_EQ(file.CreateVqa(ChlInfo(), TestInfo(), table.data(), 5, 2.5f, "", ""), 2411);
    EXPECT_EQ(ReadWholeFile(path).size(), 2411u);
    const st_VqaHead& head = file.GetHead();
    EXPECT_EQ(u16{head.nVersion}, 8);
    EXPECT_EQ(u32{head.pairs[4].nOffset}, 2301u);
    EXPECT_EQ(u32{head.pairs[4].nLength}, 110u);
    EXPECT_EQ(u32{head.pairs[6].nOffset}, 2411u);
    EXPECT_EQ(u32{head.pairs[6].nLength}, 0u);
    float value = 0;
    std::memcpy(&value, ReadWholeFile(path).data() + 144, 4);
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(ReadWholeFile(path).substr(112, 32), std::string(32, '\0')); // no firmware text
    EXPECT_EQ(file.GetRecordCount(), 0u);
}

TEST_F(VqaFile, HeaderTextsKeepThirtyBytes)
{
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
    // Of these forty characters the first thirty stay, up to the letter t; the last two bytes of
    // the 32-byte field are zero.
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ASSERT_GT(file.CreateVqa(ChlInfo(), TestInfo(), nullptr, 0, 0.0f, forty, "固件V7"), 0);
    const std::string all = ReadWholeFile(path);
    EXPECT_EQ(all.substr(80, 32), forty.substr(0, 30) + std::string(2, '\0'));
    EXPECT_EQ(all.substr(112, 32), std::string("\xb9\xcc\xbc\xfeV7") + std::string(26, '\0')); // GBK
}

TEST_F(VqaFile, AnOlderVersionNamedBeforeCreateGetsItsOwnHeaderAndRecords)
{
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), CREATE_NEW));
    // Has to come before CreateVqa, which writes the version into the header.
    file.SetVersion(4);
    const auto table = Steps(2);
    ASSERT_EQ(file.CreateVqa(ChlInfo(), TestInfo(), table.data(), 2, 2.5f, "text", "V6.8"), 2048 + 42 + 211 + 44);
    const st_VqaData r = Sample(1);
    EXPECT_EQ(file.WriteVqaData(r), 43);
    const std::string all = ReadWholeFile(path);
    EXPECT_EQ(all[14], 4);
    // Pair 6 ends at byte 72. Version 4 stores nothing behind it, so the texts and the 2.5f passed
    // above must leave no trace.
    EXPECT_EQ(all.substr(72, 2048 - 72), std::string(2048 - 72, '\0')); // no texts, no value
    ASSERT_EQ(all.size(), 2345u + 43u);
    // A version 4 record is the first 39 bytes of st_VqaData, without energy and time, and a CRC
    // over just those bytes: 39 + 4 = 43.
    EXPECT_EQ(all.substr(2345, 39), std::string(reinterpret_cast<const char*>(&r), 39));
    EXPECT_TRUE(CheckRecordCrc(all.data() + 2345, 43, 39));
    EXPECT_EQ(file.GetRecordCount(), 1u);
}

TEST_F(VqaFile, OlderRecordsAreWidenedWhenRead)
{
    MakeFile(path, 4, 2);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    st_VqaData got[4];
    // Four records are asked for and two are there. The result counts bytes as stored, 2 * 43 =
    // 86, not the 59 each takes in memory.
    EXPECT_EQ(file.ReadRecords(got, 4), 2 * 43);
    const std::string all = ReadWholeFile(path);
    for (int k = 0; k < 2; ++k) {
        const st_VqaData want = Sample(1 + k);
        EXPECT_EQ(std::memcmp(&got[k], &want, 39), 0);
        // The braces make a copy, because the macro takes references and a packed field cannot be
        // bound to one.
        EXPECT_EQ(i64{got[k].nEnergy}, 0);
        EXPECT_EQ(i64{got[k].nTime}, 0);
        u32 stored = 0;
        std::memcpy(&stored, all.data() + RecordAt(4, k) + 39, 4);
        EXPECT_EQ(u32{got[k].nCrc}, stored); // moved, not recomputed
        // The stored CRC covers 39 bytes, so it does not fit the widened record; soundness can be
        // told from the stored bytes only.
        EXPECT_FALSE(CheckRecordCrc(&got[k], 59, 55));
    }
    EXPECT_EQ(file.ReadRecords(got, 4), 0);
}

// Version 2 files hold 39-byte records without CRC; the newest class reads,
// counts and appends them as such.
TEST_F(VqaFile, VersionTwoRecordsAreThirtyNineBytesWithoutCrc)
{
    MakeFile(path, 2, 3);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    EXPECT_EQ(file.GetRecordCount(), 3u);
    EXPECT_EQ(file.WriteVqaData(Sample(4)), 39);
    EXPECT_EQ(file.WriteHead(), 2048);
    EXPECT_EQ(file.GetVersion(), 2); // the header keeps its record size
    EXPECT_EQ(Indexes(path), Range(1, 4));
    EXPECT_TRUE(file.CheckVqa());
    EXPECT_EQ(ReadWholeFile(path).size(), RecordAt(2, 4));
}

TEST_F(VqaFile, RecordsAreCountedWholeAndATornLastRecordIsNeverRead)
{
    MakeFile(path, 8, 3);
    // Three records and ten stray bytes make 187 bytes behind the data offset, which count as 187
    // / 59 = 3 whole records.
    WriteWholeFile(path, ReadWholeFile(path) + std::string(10, '\x77'));
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    EXPECT_EQ(file.GetRecordCount(), 3u);
    st_VqaData got[2];
    EXPECT_EQ(file.ReadRecords(got, 2), 2 * 59);
    EXPECT_EQ(file.ReadRecords(got, 2), 59);
    EXPECT_EQ(file.ReadRecords(got, 2), 0);
    EXPECT_EQ(file.ReadRecords(got, 2), 0);

    file.Close();
    // On a closed file the reads give -1, while an append gives 0 for no bytes written.
    EXPECT_EQ(file.ReadRecords(got, 2), -1);
    EXPECT_EQ(file.ReadHead(), -1);
    EXPECT_EQ(file.WriteVqaData(got[0]), 0);
}

TEST_F(VqaFile, AFileCutInsideItsStepTableHoldsNoRecords)
{
    MakeFile(path, 8, 0);
    // Without records the file ends at the data offset, so it now ends before it. The count must
    // still be 0, where an unsigned size minus offset would wrap to a huge number.
    Cut(path, 30);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    EXPECT_EQ(file.GetRecordCount(), 0u);
}

// A header read back sets the step count, the texts and the value, so a
// rewrite keeps where the records begin and what the header said.
TEST_F(VqaFile, ARewrittenHeaderKeepsDataOffsetTextsAndValue)
{
    // Seven step entries put the first record at 2301 + 7 * 22 = 2455; a rewrite that lost the
    // step count would move that offset.
    MakeFile(path, 8, 2, 1, 7);
    const std::string before = ReadWholeFile(path);
    // A day later the rewrite changes the date behind the six letters and nothing else, so a
    // header left unwritten would fail the last comparison.
    clock.Advance(std::chrono::hours(24));
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    EXPECT_EQ(file.GetStepCount(), 7u);
    EXPECT_EQ(file.GetText2(), "V6.8");
    EXPECT_EQ(file.WriteHead(), 2048);
    EXPECT_EQ(ReadWholeFile(path), Put(before, 6, "20240306"));
}

// A damaged header places no read and no write: appends, block writes and
// a header rewrite are refused and the file stays as it was.
TEST_F(VqaFile, ADamagedHeaderIsNeverUsed)
{
    struct Case {
        const char* name;
        size_t offset;
        std::string bytes;
    };
    // Byte 52 is the length in pair 4: 87 is no multiple of 22, while 8800 is one and must be
    // refused on other grounds. Byte 64 holds the data offset, byte 16 the offset of the channel
    // block.
    const Case cases[] = {
        {"magic", 0, "HALVIX"},
        {"version 7", 14, Le16(7)},
        {"step table not whole entries", 52, Le32(87)},
        {"step table too long", 52, Le32(22 * 400)},
        {"data offset not after the table", 64, Le32(2300)},
        {"channel block elsewhere", 16, Le32(2400)},
        {"zeroed", 0, std::string(2048, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile(path, 8, 3);
        Patch(path, c.offset, c.bytes);
        const std::string damaged = ReadWholeFile(path);
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
        EXPECT_EQ(file.ReadHead(), -1);
        EXPECT_TRUE(file.IsHeadDamaged());
        EXPECT_EQ(file.GetRecordCount(), 0u);
        st_VqaData got;
        EXPECT_EQ(file.ReadRecords(&got, 1), -1);
        EXPECT_EQ(file.WriteVqaData(Sample(4)), 0);
        EXPECT_EQ(file.WriteHead(), 0);
        EXPECT_EQ(file.WriteChlInfo(ChlInfo()), 0);
        EXPECT_EQ(file.WriteStepInfo(Steps(1).data(), 1), 0);
        EXPECT_EQ(ReadWholeFile(path), damaged);
    }
}

TEST_F(VqaFile, TwoThreadsAppendingLeaveEveryRecordWholeAndSound)
{
    MakeFile(path, 8, 0);
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_EXISTING));
    ASSERT_EQ(file.ReadHead(), 2048);
    auto append = [&](u32 first) {
        for (u32 n = first; n < first + 10000; ++n) ASSERT_EQ(file.WriteVqaData(Sample(n)), 59);
    };
    std::thread a(append, 1);
    std::thread b(append, 100001);
    a.join();
    b.join();

    const std::string all = ReadWholeFile(path);
    ASSERT_EQ(all.size(), RecordAt(8, 20000));
    // The threads may interleave in any order, so records are ticked off by index. With 20000
    // records and no slot hit twice, none can be missing.
    std::vector<bool> seen(20000);
    for (u32 k = 0; k < 20000; ++k) {
        const char* record = all.data() + RecordAt(8, k);
        ASSERT_TRUE(CheckRecordCrc(record, 59, 55)) << k;
        u32 index = 0;
        std::memcpy(&index, record + 1, 4);
        // Folds both index ranges into 0 to 19999: 1 gives 0, 10000 gives 9999, 100001 gives 10000
        // and 110000 gives 19999. An index of 0 wraps to a huge value and fails the next check.
        const u32 slot = index > 100000 ? index - 100001 + 10000 : index - 1;
        ASSERT_LT(slot, 20000u);
        EXPECT_FALSE(seen[slot]);
        seen[slot] = true;
    }
}
