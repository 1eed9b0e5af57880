/*
 * Exercises how a unit saves its eight channel records to disk and takes them back. Each test
 * builds units over one temporary folder and a clock moved by hand, puts known states into the
 * channels, saves, and then reads the files directly or restores them into a second unit.
 * Successive saves alternate between two copies, A first and then B, so the order of the
 * SaveStatus calls decides which file a check must read.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "tests/support/TempDir.h"

namespace {

constexpr u8 kAddress = 2; // files "003A.sta" and "003B.sta"

st_UnitQueryInfo Reply(u8 address)
{
    st_UnitQueryInfo info;
    info.byLayout = 15;
    info.byAddress = address;
    info.byVersion = 0x68;
    info.nCurRange = 1000;
    info.nVoltRange = 5;
    return info;
}

// A state for channel k that differs in every saved field from the other
// channels' states.
st_ChlStatus StateOf(u32 k)
{
    // Most values are a different base plus k, so a record restored into the wrong channel, or a
    // field swapped with another, shows up. For k = 3, nRecordIndex is 503 and nStepTime is 243.
    st_ChlStatus s;
    s.nUnit = kAddress;
    s.nChl = k;
    s.bStartRequest = k == 0;
    s.bFinished = k == 1;
    s.bProtectStop = k == 2;
    s.bUserStop = k == 3;
    s.bRunning = k != 1;
    s.bNeedResume = k == 4;
    s.bTimeGap = k == 5;
    s.nWorkingStepID = static_cast<i32>(k + 3);
    s.nStepTime = 240 + k;
    s.nRecordIndex = 500 + k;
    s.nCapacity = 7000000 + k;
    s.nCycleCount = k;
    // Channel k gets k pairs in the stack, so channel 0 has none set here and channel 7 has seven.
    // The last pair of channel 7 is i = 6, which puts 16 at index 12 and 26 at index 13.
    for (u32 i = 0; i < k && i < 10; ++i) {
        s.nCycleStack[2 * i] = 10 + i;
        s.nCycleStack[2 * i + 1] = 20 + i;
    }
    s.nStopTime = 1700000000 + k;
    s.nEnergy = -3 - static_cast<i64>(k);
    s.nTestTime = 90000 + k;
    s.nStepCount = 40 + k;
    s.nBest36 = 100 + k;
    s.nTime36 = 200 + k;
    s.nCap36 = 300 + k;
    s.nBest34 = 400 + k;
    s.nTime34 = 500 + k;
    s.nCap34 = 600 + k;
    return s;
}

// Compares the whole object as raw memory, so a difference in any field fails a test without the
// fields being listed.
std::string Bytes(const st_ChlStatus& s) { return std::string(reinterpret_cast<const char*>(&s), sizeof(s)); }

st_ChlStatus Filled(const CChannel& chl)
{
    st_ChlStatus s;
    // A failed fill marks the test as failed but does not stop it, and the record is still
    // returned.
    EXPECT_TRUE(chl.TryFillStatus(s));
    return s;
}

class UnitStatusPersistenceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AppPaths::MakeFolders(line / "sys/status")); }
    // The number in the name is the unit's address plus one: address 2 gives 003, and address 5
    // gives the 006 used below.
    std::string PathOf(char copy) { return line / (std::string("sys/status/003") + copy + ".sta"); }
    std::unique_ptr<CUnitCtrl> MakeUnit(u8 address = kAddress)
    {
        // The unit gets a pointer to the fixture's clock, so a test lets time pass by adding
        // seconds to now.
        auto unit = std::make_unique<CUnitCtrl>(3, Reply(address), line.Path(), &now);
        // Without a recorder SaveStatus writes nothing, so the tests that read files depend on
        // this call.
        unit->SetRecorder(&recorder);
        return unit;
    }

    TempDir line;
    u64 now = 1700000000;
    CFakeRecorder recorder;
};

TEST_F(UnitStatusPersistenceTest, ChannelStatesComeBackAfterARestartOfTheProgram)
{
    auto before = MakeUnit();
    for (u32 k = 0; k < 8; ++k) before->GetChannel(k)->RestoreStatus(StateOf(k));
    // 4 minutes of the step were accumulated before a resume, 2 minutes ran since.
    now += 120;
    for (u32 k = 0; k < 8; ++k) before->GetChannel(k)->UpdateStepTime();
    before->SaveStatus();
    EXPECT_EQ(360u, Filled(*before->GetChannel(0)).nStepTime);

    now += 3600; // the program ran again an hour later
    auto after = MakeUnit();
    // The result has one bit per restored channel: 0xFF means all eight, 0 means none.
    EXPECT_EQ(0xFF, after->RestoreStatus());
    for (u32 k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        st_ChlStatus expected = StateOf(k);
        // The hour between the two units must not count. Channel 0 had 240 s, ran 120 s before the
        // save and so returns with 360; the 30 s after the restore make it 390.
        expected.nStepTime += 120;
        EXPECT_EQ(Bytes(expected), Bytes(Filled(*after->GetChannel(k))));
        EXPECT_EQ(360 + k, after->GetChannel(k)->GetStepTime()) << "the step goes on from the saved step time";
    }
    now += 30;
    after->GetChannel(0)->UpdateStepTime();
    EXPECT_EQ(390u, after->GetChannel(0)->GetStepTime());
}

TEST_F(UnitStatusPersistenceTest, RestoreTakesOnlyRecordsOfItsOwnChannels)
{
    auto other = MakeUnit(5); // a unit whose records name another address
    for (u32 k = 0; k < 8; ++k) other->GetChannel(k)->RestoreStatus(StateOf(k));
    other->SaveStatus();
    // Puts address 5's intact file under the name that address 2 reads, so only the address inside
    // the records tells them apart.
    ASSERT_TRUE(std::rename((line / "sys/status/006A.sta").c_str(), PathOf('A').c_str()) == 0);

    auto unit = MakeUnit();
    const std::string idle = Bytes(Filled(*unit->GetChannel(6)));
    EXPECT_EQ(0, unit->RestoreStatus());
    // The next save goes to B, which shows that copy A was accepted as a file although none of its
    // records matched a channel.
    EXPECT_FALSE(unit->GetStatusFile().IsNextCopyA()) << "the copy was sound and taken";
    EXPECT_EQ(idle, Bytes(Filled(*unit->GetChannel(6))));
}

TEST_F(UnitStatusPersistenceTest, OlderFilesRestoreWithoutCaptures)
{
    st_ChlStatusOld old[8];
    for (u32 k = 0; k < 8; ++k) {
        const st_ChlStatus s = StateOf(k);
        // Relies on both record types having the same layout up to the old type's nCrc32. The copy
        // also brings the new type's header values, so size, version and stamp are set again
        // afterwards.
        std::memcpy(static_cast<void*>(&old[k]), &s, offsetof(st_ChlStatusOld, nCrc32));
        old[k].nSize = sizeof(st_ChlStatusOld);
        old[k].nVersion = st_ChlStatusOld::kVersion;
        old[k].nStamp = 5;
        // Comes last because the checksum has to match the final size, version and stamp.
        StampRecordCrc(&old[k], sizeof(old[k]), offsetof(st_ChlStatusOld, nCrc32));
    }
    // Only copy B exists here, so the restore must manage without A.
    WriteWholeFile(PathOf('B'), std::string(reinterpret_cast<const char*>(old), sizeof(old)));

    auto unit = MakeUnit();
    EXPECT_EQ(0xFF, unit->RestoreStatus());
    const st_ChlStatus s = Filled(*unit->GetChannel(7));
    EXPECT_EQ(StateOf(7).nRecordIndex, s.nRecordIndex);
    EXPECT_EQ(StateOf(7).nCycleStack[12], s.nCycleStack[12]);
    EXPECT_EQ(CChannel::kNoCapture, s.nBest36);
    EXPECT_EQ(CChannel::kNoCapture, s.nBest34);
    EXPECT_EQ(0u, s.nTime36);
}

TEST_F(UnitStatusPersistenceTest, AnIdleUnitSavesTheSameRecordsSaveForTheStamp)
{
    auto unit = MakeUnit();
    unit->SaveStatus();
    now += 10;
    unit->SaveStatus();
    std::string a = ReadWholeFile(PathOf('A'));
    std::string b = ReadWholeFile(PathOf('B'));
    ASSERT_EQ(CUnitStatusFile::kFileSize, a.size());
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < 8; ++k)
        for (const size_t field : {offsetof(st_ChlStatus, nStamp), offsetof(st_ChlStatus, nCrc32)}) {
            const size_t at = k * sizeof(st_ChlStatus) + field;
            const size_t width = field == offsetof(st_ChlStatus, nStamp) ? 8 : 4;
            // The stamp differs between the two saves and the checksum changes with it, so both
            // are blanked. Replacing width bytes by as many zeros keeps the later offsets valid.
            a.replace(at, width, width, '\0');
            b.replace(at, width, width, '\0');
        }
    EXPECT_EQ(a, b);
    st_ChlStatus first;
    std::memcpy(static_cast<void*>(&first), a.data(), sizeof(first));
    EXPECT_EQ(1u, first.bFinished);
    EXPECT_EQ(CChannel::kNoCapture, first.nBest36);
}

TEST_F(UnitStatusPersistenceTest, AUnitWithoutRecorderKeepsNoFiles)
{
    CUnitCtrl unit(3, Reply(kAddress), line.Path(), &now);
    unit.SaveStatus();
    EXPECT_FALSE(FileExists(PathOf('A')));
    // The count stays at zero as well, so the skipped save is not recorded as one.
    EXPECT_EQ(0u, unit.GetStatusFile().GetSaveCount());
}

// A channel held by another thread (the operator's, in a command) never
// makes a save wait: the save keeps the channel's last record, which a unit
// just found has from the start (the channel's idle state).
TEST_F(UnitStatusPersistenceTest, AChannelBusyOnAnotherThreadKeepsItsLastRecord)
{
    auto unit = MakeUnit();
    CChannel& busy = *unit->GetChannel(3);
    std::promise<void> held;
    std::promise<void> release;
    // Takes the channel's lock, reports that through held, and keeps the lock until release is
    // set. The promises are captured by reference, so the same lambda serves both threads.
    auto holder = [&] {
        HALVIK::CLockGuard guard(busy.Lock());
        held.set_value();
        release.get_future().wait();
    };
    auto savedIn = [&](char copy) {
        const std::string bytes = ReadWholeFile(PathOf(copy));
        st_ChlStatus saved;
        std::memcpy(static_cast<void*>(&saved), bytes.data() + 3 * sizeof(st_ChlStatus), sizeof(saved));
        return saved;
    };

    // Read before the holder starts, while the channel's lock is still free.
    st_ChlStatus idle = Filled(busy);
    std::thread first(holder);
    held.get_future().wait();
    unit->SaveStatus(); // A, with channel 3 as the unit was found
    release.set_value();
    first.join();
    const st_ChlStatus found = savedIn('A');
    // These four fields belong to the saved record rather than to the channel's state, so they are
    // taken over and the comparison covers the rest.
    idle.nSize = found.nSize;
    idle.nVersion = found.nVersion;
    idle.nStamp = found.nStamp;
    idle.nCrc32 = found.nCrc32;
    EXPECT_EQ(Bytes(idle), Bytes(found));

    busy.RestoreStatus(StateOf(3));
    unit->SaveStatus(); // B
    // A promise hands out its future only once, so the second round needs new ones. They may be
    // replaced only after the first thread has been joined, since it uses them.
    held = {};
    release = {};
    std::thread second(holder);
    held.get_future().wait();
    st_ChlStatus changed = StateOf(3);
    changed.nRecordIndex = 9999;
    // The holder is parked: the channel changes only after it lets go.
    unit->SaveStatus(); // A, with channel 3 as saved in B
    release.set_value();
    second.join();
    busy.RestoreStatus(changed);
    // Copy A now holds 503, the value from the save to B, because the change to 9999 came after
    // this save.
    EXPECT_EQ(StateOf(3).nRecordIndex, savedIn('A').nRecordIndex);

    unit->SaveStatus(); // B, now with the change
    EXPECT_EQ(9999u, savedIn('B').nRecordIndex);
}

} // namespace
