/*
 * Tests how a unit's eight channel status records survive on disk in two copies, A and B. Save
 * normally overwrites one copy, in turns, and gives all eight records one stamp higher than the
 * last; Load checks the records' CRCs, takes the sound copy with the higher stamp and points the
 * next save at the other one. The tests build copies by hand, sound or damaged, load them with a
 * new CUnitStatusFile as after a restart, and see which state comes back. Turn and last stamp live
 * in the object, so the order of loads and saves matters.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/UnitStatusFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

using namespace std::chrono;

namespace {

constexpr u32 kUnit = 4; // files "005A.sta" and "005B.sta"

// Keeps each alert as text and caption instead of showing it, so a test can count them.
class CAlertList : public IAlertSink {
public:
    void ShowAlert(const std::string& text, const std::string& caption) override { alerts.emplace_back(text, caption); }
    std::vector<std::pair<std::string, std::string>> alerts;
};

// Eight channel records whose values tell the copy (`seed`) and the channel.
std::vector<st_ChlStatus> Records(u32 seed)
{
    // A capacity of 2005 means copy 2, channel index 5. nBest36 lies past the end of the older
    // layout, so its value also tells which layout a load took.
    std::vector<st_ChlStatus> records(CUnitStatusFile::kRecords);
    for (u32 k = 0; k < records.size(); ++k) {
        st_ChlStatus& r = records[k];
        r.nUnit = kUnit;
        r.nChl = k;
        r.bRunning = 1;
        r.nWorkingStepID = static_cast<i32>(seed);
        r.nCapacity = seed * 1000 + k;
        r.nRecordIndex = seed * 10 + k;
        r.nBest36 = 1500 + seed;
    }
    return records;
}

template <class Record>
std::string FileBytes(std::vector<Record> records, u64 stamp, u32 version)
{
    for (auto& r : records) {
        r.nSize = sizeof(Record);
        r.nVersion = version;
        r.nStamp = stamp;
        // The CRC comes last because it covers the stamp set above; a stamp changed afterwards
        // makes the record bad, which a later test uses.
        StampRecordCrc(&r, sizeof(Record), offsetof(Record, nCrc32));
    }
    return std::string(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(Record));
}

std::string CurrentFile(u32 seed, u64 stamp) { return FileBytes(Records(seed), stamp, st_ChlStatus::kVersion); }

// The older record equals the start of the current one up to its CRC, so that much is copied, and
// FileBytes adds size, version, stamp and CRC for the shorter record.
std::string OldFile(u32 seed, u64 stamp)
{
    std::vector<st_ChlStatusOld> old(CUnitStatusFile::kRecords);
    const auto records = Records(seed);
    for (size_t k = 0; k < old.size(); ++k)
        std::memcpy(static_cast<void*>(&old[k]), &records[k], offsetof(st_ChlStatusOld, nCrc32));
    return FileBytes(old, stamp, st_ChlStatusOld::kVersion);
}

u64 StampOf(const std::string& bytes)
{
    u64 stamp = 0;
    // Reads the first record only, which stands for the file because a save gives all eight the
    // same stamp. The text must reach past the stamp field.
    std::memcpy(&stamp, bytes.data() + offsetof(st_ChlStatus, nStamp), sizeof(stamp));
    return stamp;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class UnitStatusFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AppPaths::MakeFolders(dir / "_COM1/sys/status"));
        COperatorAlert::Instance().SetSink(&alerts);
    }
    void TearDown() override
    {
        // The alert object is one for the whole process and was given a pointer to this fixture's
        // list, so it must let go before the list is destroyed.
        COperatorAlert::Instance().SetSink(nullptr);
    }
    std::string Log() { return debugLog.Text("20240305"); }
    std::string Folder() { return dir / "_COM1"; }
    // The number in the name is the unit plus one in three digits: unit 4 gives 005.
    std::string PathOf(char copy) { return dir / (std::string("_COM1/sys/status/005") + copy + ".sta"); }
    bool Save(std::vector<st_ChlStatus>& records, u32 unit = kUnit)
    {
        return file.Save(unit, Folder(), "/sys/", records.data(), static_cast<int>(records.size()));
    }
    bool Load(std::vector<st_ChlStatus>& out) { return file.Load(kUnit, Folder(), "/sys/", out.data(), 8); }

    TempDir dir;
    CManualClock clock{UtcTime(2024, 3, 5, 14, 7, 9)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
    CAlertList alerts;
    CUnitStatusFile file;
};

// Sound and Old pass their CRC; BadCrc has one flipped bit in one record; Short holds seven whole
// records. Dir opens but cannot be read, and Loop, a link to itself, cannot be opened at all.
enum class Kind { None, Sound, BadCrc, Short, Old, Dir, Loop };

struct CopySpec {
    Kind kind;
    u64 stamp = 0;
};

TEST_F(UnitStatusFileTest, LoadTakesTheNewerSoundCopyOfEveryPair)
{
    // A sound copy of the current layout wins over one of the older layout even with a lower stamp
    // (10 against 20); within one layout the higher stamp wins, and equal stamps give A. The alert
    // comes only when neither copy can be read, not when both are damaged or missing.
    const struct {
        const char* name;
        CopySpec a, b;
        char taken; // 'A', 'B' or 0 for a failed load
        bool old;   // taken copy of the older layout
        const char* logged;
        bool alert;
    } cases[] = {
        {"both sound, A newer", {Kind::Sound, 20}, {Kind::Sound, 10}, 'A', false, nullptr, false},
        {"both sound, B newer", {Kind::Sound, 10}, {Kind::Sound, 20}, 'B', false, nullptr, false},
        {"equal stamps", {Kind::Sound, 10}, {Kind::Sound, 10}, 'A', false, nullptr, false},
        {"newer with one bad record", {Kind::Sound, 10}, {Kind::BadCrc, 20}, 'A', false, "Load Use B CRC32 Error! ",
         false},
        {"newer cut short", {Kind::Short, 20}, {Kind::Sound, 10}, 'B', false, "Load Use A CRC32 Error! ", false},
        {"both bad", {Kind::BadCrc, 10}, {Kind::BadCrc, 20}, 0, false, "Load status A/B status File CRC32 Fail! ",
         false},
        {"only A, bad", {Kind::BadCrc, 10}, {Kind::None}, 0, false, "UnitID=4 Use A CRC32 Error! ", false},
        {"only B, sound", {Kind::None}, {Kind::Sound, 10}, 'B', false, nullptr, false},
        {"A old layout, B newer", {Kind::Old, 10}, {Kind::Sound, 20}, 'B', false, nullptr, false},
        {"A old layout newer, B current", {Kind::Old, 20}, {Kind::Sound, 10}, 'B', false, nullptr, false},
        {"both old layout", {Kind::Old, 20}, {Kind::Old, 30}, 'B', true, nullptr, false},
        {"current torn, old sound", {Kind::BadCrc, 30}, {Kind::Old, 20}, 'B', true, "Load Use A CRC32 Error! ", false},
        {"none", {Kind::None}, {Kind::None}, 0, false, "LEVEL=HIT] CUnitStatusFile::Load() UnitID=4 No status File",
         false},
        {"B unreadable", {Kind::Sound, 10}, {Kind::Dir}, 'A', false, "Load status file.ReadFile Fail! ", false},
        {"A cannot be opened", {Kind::Loop}, {Kind::Sound, 10}, 'B', false,
         "Load() A UnitID=4 Load status file.CreateFile(ErrCode=40) Fail! ", false},
        {"B cannot be opened", {Kind::Sound, 10}, {Kind::Loop}, 'A', false,
         "Load() B UnitID=4 Load status file.CreateFile(ErrCode=40) Fail! ", false},
        {"neither readable", {Kind::Dir}, {Kind::Loop}, 0, false, "Load status file.ReadFile Fail! ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char copy : {'A', 'B'}) {
            const CopySpec& spec = copy == 'A' ? c.a : c.b;
            const std::string path = PathOf(copy);
            const u32 seed = copy == 'A' ? 1 : 2;
            std::string bytes;
            switch (spec.kind) {
            case Kind::None: break;
            case Kind::Sound: bytes = CurrentFile(seed, spec.stamp); break;
            case Kind::BadCrc:
                bytes = CurrentFile(seed, spec.stamp);
                // Flipped after the CRC was set, so record 5 alone is bad; one bad record must
                // rule out the whole copy.
                bytes[5 * sizeof(st_ChlStatus) + offsetof(st_ChlStatus, nCapacity)] ^= 1;
                break;
            case Kind::Short: bytes = CurrentFile(seed, spec.stamp).substr(0, 7 * sizeof(st_ChlStatus)); break;
            case Kind::Old: bytes = OldFile(seed, spec.stamp); break;
            case Kind::Dir: ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)); break;
            case Kind::Loop: ASSERT_EQ(0, ::symlink(path.c_str(), path.c_str())); break;
            }
            if (!bytes.empty()) WriteWholeFile(path, bytes);
        }
        const std::string logBefore = Log();
        alerts.alerts.clear();

        CUnitStatusFile fresh;
        std::vector<st_ChlStatus> out(8);
        // Bytes the load does not write stay 0xEE, which makes a record from the older layout
        // recognizable below.
        for (auto& r : out) std::memset(static_cast<void*>(&r), 0xEE, sizeof(r));
        const bool loaded = fresh.Load(kUnit, Folder(), "/sys/", out.data(), 8);
        EXPECT_EQ(c.taken != 0, loaded);
        if (loaded) {
            const u32 seed = c.taken == 'A' ? 1 : 2;
            for (u32 k = 0; k < 8; ++k) {
                EXPECT_EQ(seed * 1000 + k, static_cast<u64>(out[k].nCapacity)) << k;
                EXPECT_EQ(0u, out[k].nCrc32) << k;
                // The older layout fills only the first 184 bytes.
                EXPECT_EQ(c.old ? 0xEEEEEEEEu : 1500 + seed, out[k].nBest36) << k;
            }
            EXPECT_EQ(c.taken == 'B', fresh.IsNextCopyA()) << "the next save spares the copy taken";
        }
        // Earlier cases write to the same log, so only the text added by this load is looked at.
        const std::string logged = Log().substr(logBefore.size());
        if (c.logged) {
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        } else if (c.taken) {
            EXPECT_EQ(logged, "");
        }
        const std::vector<std::pair<std::string, std::string>> badFile{{"Status File is Bad!", "RQ5.2"}};
        EXPECT_EQ(c.alert ? badFile : decltype(badFile){}, alerts.alerts);

        // A copy may be a file, a link or a folder; of the two calls the one that does not fit
        // fails without effect, and the next case starts with an empty folder.
        for (const char copy : {'A', 'B'}) {
            ::unlink(PathOf(copy).c_str());
            ::rmdir(PathOf(copy).c_str());
        }
    }
}

TEST_F(UnitStatusFileTest, LoadOldReadsOnlyTheOlderLayout)
{
    WriteWholeFile(PathOf('A'), OldFile(1, 10));
    std::vector<st_ChlStatusOld> out(8);
    ASSERT_TRUE(file.LoadOld(kUnit, Folder(), "/sys/", out.data(), 8));
    EXPECT_EQ(184u, out[3].nSize);
    EXPECT_EQ(3u, out[3].nChl);
    // The same path now holds the current layout, which LoadOld must refuse even though its CRCs
    // are right.
    WriteWholeFile(PathOf('A'), CurrentFile(1, 10));
    EXPECT_FALSE(file.LoadOld(kUnit, Folder(), "/sys/", out.data(), 8));
}

TEST_F(UnitStatusFileTest, ThreeSavesWriteABAWithRisingStampsWithinOneSecond)
{
    auto records = Records(3);
    u64 last = 0;
    u32 save = 0;
    for (const char copy : {'A', 'B', 'A'}) {
        SCOPED_TRACE(copy);
        // Channel index 2 gets 101, 102 and 103 in turn instead of the 32 that Records gives, so
        // stale bytes would show.
        records[2].nRecordIndex = 100 + ++save; // a change the file must show
        ASSERT_TRUE(Save(records));
        const std::string bytes = ReadWholeFile(PathOf(copy));
        ASSERT_EQ(CUnitStatusFile::kFileSize, bytes.size());
        const u64 stamp = StampOf(bytes);
        // The clock does not move between the saves, so the stamp cannot be the time alone: it
        // also has to exceed the one before.
        EXPECT_GT(stamp, last);
        EXPECT_GE(stamp, static_cast<u64>(Clock::NowSeconds()));
        last = stamp;
        for (u32 k = 0; k < 8; ++k) {
            st_ChlStatus r;
            std::memcpy(static_cast<void*>(&r), bytes.data() + k * sizeof(r), sizeof(r));
            EXPECT_EQ(264u, r.nSize);
            EXPECT_EQ(0x1001u, r.nVersion);
            EXPECT_EQ(stamp, r.nStamp) << "one stamp for all eight records";
            EXPECT_TRUE(CheckRecordCrc(&r, sizeof(r), 180));
            EXPECT_EQ(k == 2 ? 100 + save : 30 + k, r.nRecordIndex);
        }
    }
    EXPECT_EQ(3u, file.GetSaveCount());
    EXPECT_LT(StampOf(ReadWholeFile(PathOf('B'))), StampOf(ReadWholeFile(PathOf('A'))));
}

TEST_F(UnitStatusFileTest, StampsKeepRisingWhenTheClockGoesBack)
{
    auto records = Records(3);
    ASSERT_TRUE(Save(records));
    const u64 first = StampOf(ReadWholeFile(PathOf('A')));
    // The clock now lies an hour before the time of the first save, so the next stamp must build
    // on the last one and not on the time.
    clock.Advance(-hours(1));
    ASSERT_TRUE(Save(records));
    EXPECT_GT(StampOf(ReadWholeFile(PathOf('B'))), first);
}

TEST_F(UnitStatusFileTest, AnOldRunsCopyNeverOutranksTheNewRun)
{
    // A copy stamped far ahead of the clock (a clock set back since).
    const u64 future = static_cast<u64>(Clock::NowSeconds()) + 86400 * 365;
    WriteWholeFile(PathOf('A'), CurrentFile(1, future));
    WriteWholeFile(PathOf('B'), CurrentFile(2, future - 5));
    std::vector<st_ChlStatus> out(8);
    ASSERT_TRUE(Load(out));
    EXPECT_EQ(1000, out[0].nCapacity);

    auto records = Records(7);
    ASSERT_TRUE(Save(records)); // writes B, sparing the copy taken
    // The load has to carry the stamp over into the object; a stamp from the clock would be a year
    // lower, and the next load would take the old A.
    EXPECT_GT(StampOf(ReadWholeFile(PathOf('B'))), future);

    CUnitStatusFile next;
    ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
    EXPECT_EQ(7000, out[0].nCapacity);
}

TEST_F(UnitStatusFileTest, StampsCompareAsUnsignedNumbers)
{
    // A stamp with its top bit set is the larger one, not a negative one.
    const u64 high = 0x8000000000000010ull;
    WriteWholeFile(PathOf('A'), CurrentFile(1, 0x10));
    WriteWholeFile(PathOf('B'), CurrentFile(2, high));
    std::vector<st_ChlStatus> out(8);
    // Compared as signed numbers, B's stamp would be negative and A with 0x10 would win.
    ASSERT_TRUE(Load(out));
    EXPECT_EQ(2000, out[0].nCapacity);
    EXPECT_TRUE(file.IsNextCopyA());
}

TEST_F(UnitStatusFileTest, ADamagedCopysStampNeverRaisesTheNextStamp)
{
    const u64 sound = static_cast<u64>(Clock::NowSeconds()) - 60;
    for (const u64 damagedTop : {0x80ull, 0xFFull}) {
        SCOPED_TRACE(damagedTop);
        WriteWholeFile(PathOf('A'), CurrentFile(1, sound));
        // B's stamp lost its top byte after its save: its CRC no longer matches.
        std::string damaged = CurrentFile(2, sound - 1);
        // Byte 7 is the highest byte of the stamp in memory, so the damaged value is far larger
        // than the sound one; the second round sets all eight bytes, a stamp whose successor would
        // be 0.
        damaged[offsetof(st_ChlStatus, nStamp) + 7] = static_cast<char>(damagedTop);
        if (damagedTop == 0xFF) std::memset(&damaged[offsetof(st_ChlStatus, nStamp)], 0xFF, 8);
        WriteWholeFile(PathOf('B'), damaged);

        CUnitStatusFile station;
        std::vector<st_ChlStatus> out(8);
        ASSERT_TRUE(station.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        EXPECT_EQ(1000, out[0].nCapacity);
        auto records = Records(7);
        ASSERT_TRUE(station.Save(kUnit, Folder(), "/sys/", records.data(), 8)); // overwrites B
        const u64 saved = StampOf(ReadWholeFile(PathOf('B')));
        EXPECT_GT(saved, sound);
        // The stamp may come only from the clock or the sound copy, so it stays near the present
        // time; following the damaged one would put it far beyond.
        EXPECT_LE(saved, static_cast<u64>(Clock::NowSeconds()) + 1);

        CUnitStatusFile next;
        ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        EXPECT_EQ(7000, out[0].nCapacity) << "the save after the load is the newest state";
    }
}

// A sound copy stamped so high that the saves after it would wrap to 0 is
// taken, but not followed: the first save writes both copies with stamps
// from the clock. A copy just low enough is followed. Either way every save
// after the load is the newest state at the next load.
TEST_F(UnitStatusFileTest, AStampThatCannotBeFollowedRestartsTheOrderAndNoSaveWraps)
{
    // The largest u64: adding 1 gives 0, and a save stamped 0 would rank below the state it
    // replaces.
    constexpr u64 kTop = ~u64{0};
    const u64 now = static_cast<u64>(Clock::NowSeconds());
    const struct {
        const char* name;
        u64 stampA;
        u64 stampB;
        bool restarts;
    } cases[] = {
        {"the largest stamp", kTop, now - 60, true},
        {"one below it", kTop - 1, now - 60, true},
        {"just past the last followable", CUnitStatusFile::kLastFollowableStamp + 1, now - 60, true},
        {"both past it", kTop, kTop - 1, true},
        {"the last followable", CUnitStatusFile::kLastFollowableStamp, now - 60, false},
        {"top bit set", 0x8000000000000010ull, now - 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(PathOf('A'), CurrentFile(1, c.stampA));
        WriteWholeFile(PathOf('B'), CurrentFile(2, c.stampB));
        const std::string logBefore = Log();
        CUnitStatusFile station;
        std::vector<st_ChlStatus> out(8);
        ASSERT_TRUE(station.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        EXPECT_EQ(1000, out[0].nCapacity);
        EXPECT_EQ(c.restarts, Log().find("cannot be followed! ", logBefore.size()) != std::string::npos);
        // Three saves in a row reach both copies, and each is checked by a new object, as after a
        // restart.
        for (u32 seed = 7; seed <= 9; ++seed) {
            auto records = Records(seed);
            ASSERT_TRUE(station.Save(kUnit, Folder(), "/sys/", records.data(), 8));
            if (c.restarts) {
                // Checked for both copies from the first save on: an old high stamp left in either
                // would win at the next load. The 10 leaves room for stamps that count on from the
                // clock's time.
                EXPECT_LE(StampOf(ReadWholeFile(PathOf('A'))), now + 10) << "save " << seed;
                EXPECT_LE(StampOf(ReadWholeFile(PathOf('B'))), now + 10) << "save " << seed;
            }
            CUnitStatusFile next;
            ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
            EXPECT_EQ(seed * 1000, static_cast<u32>(out[0].nCapacity)) << "save " << seed;
        }
    }
}

// Status files whose copies a test can cut off as a power cut would (the
// write `cutAt` never happens, nor anything after it), or that cannot write
// one copy.
class CFaultyStatusFile : public CUnitStatusFile {
public:
    // Thrown out of the write, so it leaves Save at that point and nothing after it runs.
    struct SCut {};
    // Writes are counted from 0 over the life of the object, so -1 cuts none and 1 lets the first
    // through.
    int cutAt = -1;
    char unwritable = 0; // 'A' or 'B'

protected:
    int WriteCopy(const std::string& path, const void* bytes, std::size_t size, bool flush, int& error) override
    {
        if (m_nWrites++ == cutAt) throw SCut{};
        if (unwritable && path.ends_with(std::string(1, unwritable) + ".sta")) {
            // Acts as an open refused for lack of permission: the copy on disk stays untouched,
            // and the caller gets the stage as the result and the error through the reference.
            error = EACCES;
            return kStageOpen;
        }
        return CUnitStatusFile::WriteCopy(path, bytes, size, flush, error);
    }

private:
    int m_nWrites = 0;
};

// The first save after a copy stamped past the limit: a cut between its two
// writes leaves either that save or the state loaded, never an older one.
TEST_F(UnitStatusFileTest, ASaveCutAfterItsFirstWriteOverAnUnfollowableStampIsNeverLost)
{
    constexpr u64 kTop = ~u64{0};
    const u64 now = static_cast<u64>(Clock::NowSeconds());
    // In the first three rows the copy past the limit is replaced first, and the new save already
    // outranks the other copy. In the last row both are past it, and B must go first: with A
    // overwritten and B left, a load would take seed 2, older than the state loaded.
    const struct {
        const char* name;
        u64 stampA;
        u64 stampB;
        u32 loaded;         // the seed of the copy taken at the load
        u32 loadedAfterCut; // the seed a load takes after the cut
    } cases[] = {
        {"B behind the clock", kTop, now - 60, 1, 7},
        {"B ahead of the clock", CUnitStatusFile::kLastFollowableStamp + 1, now + 86400 * 365, 1, 7},
        {"A behind the clock", now - 60, kTop, 2, 7},
        {"B past the limit too", kTop, kTop - 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(PathOf('A'), CurrentFile(1, c.stampA));
        WriteWholeFile(PathOf('B'), CurrentFile(2, c.stampB));
        CFaultyStatusFile station;
        std::vector<st_ChlStatus> out(8);
        ASSERT_TRUE(station.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        ASSERT_EQ(c.loaded * 1000, static_cast<u32>(out[0].nCapacity));
        station.cutAt = 1;
        auto records = Records(7);
        EXPECT_THROW(station.Save(kUnit, Folder(), "/sys/", records.data(), 8), CFaultyStatusFile::SCut);

        CUnitStatusFile next;
        ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        EXPECT_EQ(c.loadedAfterCut * 1000, static_cast<u32>(out[0].nCapacity));
    }
}

// A save that cannot replace a copy stamped past the limit is not on disk
// for a load, and says so; once the copy can be written, the next save is.
TEST_F(UnitStatusFileTest, ASaveThatCannotReplaceTheUnfollowableCopyFails)
{
    const struct {
        const char* name;
        char unwritable;
        bool saved; // while the copy cannot be written
    } cases[] = {
        {"the copy past the limit", 'A', false},
        {"the other copy", 'B', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(PathOf('A'), CurrentFile(1, ~u64{0}));
        WriteWholeFile(PathOf('B'), CurrentFile(2, static_cast<u64>(Clock::NowSeconds()) - 60));
        CFaultyStatusFile station;
        std::vector<st_ChlStatus> out(8);
        ASSERT_TRUE(station.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        station.unwritable = c.unwritable;
        // With A unwritable, its stamp still outranks what is written to B, so the load keeps
        // giving seed 1 and Save must return false. With B unwritable, A is replaced and wins at
        // the next load, so the save counts although B could not be written.
        for (u32 seed = 7; seed <= 8; ++seed) {
            auto records = Records(seed);
            EXPECT_EQ(c.saved, station.Save(kUnit, Folder(), "/sys/", records.data(), 8)) << seed;
            CUnitStatusFile next;
            ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
            EXPECT_EQ((c.saved ? seed : 1) * 1000, static_cast<u32>(out[0].nCapacity)) << seed;
        }
        station.unwritable = 0;
        auto records = Records(9);
        EXPECT_TRUE(station.Save(kUnit, Folder(), "/sys/", records.data(), 8));
        CUnitStatusFile next;
        ASSERT_TRUE(next.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        EXPECT_EQ(9000, out[0].nCapacity);
    }
}

TEST_F(UnitStatusFileTest, ACopyCutShortIsLoggedAsItIsPassedOver)
{
    // A record is 264 bytes, so 100 ends inside the first one and 12 ends before its stamp. An
    // empty file is still a copy that exists, and it must be reported like a damaged one rather
    // than passed over as missing.
    const struct {
        const char* name;
        std::size_t keepA; // bytes left of A; B is sound unless `onlyA`
        bool onlyA;
        const char* logged;
    } cases[] = {
        {"inside the first record", 100, false, "UnitID=4 Load Use A CRC32 Error! "},
        {"before the stamp", 12, false, "UnitID=4 Load Use A CRC32 Error! "},
        {"empty", 0, false, "UnitID=4 Load Use A CRC32 Error! "},
        {"only copy, inside the first record", 100, true, "UnitID=4 Use A CRC32 Error! "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWholeFile(PathOf('A'), CurrentFile(1, 20).substr(0, c.keepA));
        // Earlier rows left a sound B, which must go before A can be the only copy.
        if (c.onlyA)
            ::unlink(PathOf('B').c_str());
        else
            WriteWholeFile(PathOf('B'), CurrentFile(2, 10));
        const std::string logBefore = Log();
        CUnitStatusFile fresh;
        std::vector<st_ChlStatus> out(8);
        EXPECT_EQ(!c.onlyA, fresh.Load(kUnit, Folder(), "/sys/", out.data(), 8));
        const std::string logged = Log().substr(logBefore.size());
        EXPECT_EQ(1u, Count(logged, c.logged)) << logged;
    }
}

TEST_F(UnitStatusFileTest, SaveNamesItsFileFromItsOwnUnit)
{
    WriteWholeFile(PathOf('A'), CurrentFile(1, 10));
    std::vector<st_ChlStatus> out(8);
    ASSERT_TRUE(Load(out));
    auto records = Records(3);
    // The load took A, so the turn is B's; the unit passed to Save, not the loaded one, picks the
    // file: 6 gives 007.
    ASSERT_TRUE(Save(records, 6)); // another unit than the one loaded
    EXPECT_TRUE(FileExists(dir / "_COM1/sys/status/007B.sta"));
    EXPECT_FALSE(FileExists(PathOf('B')));
}

TEST_F(UnitStatusFileTest, AFailedSaveHandsTheTurnToTheOtherCopyAndIsReportedOnce)
{
    ASSERT_EQ(0, ::mkdir(PathOf('A').c_str(), 0755)); // A cannot be opened for writing
    auto records = Records(3);
    EXPECT_FALSE(Save(records));
    // The failed save has already passed the turn on, so this one writes B and a sound state
    // reaches the disk.
    EXPECT_TRUE(Save(records)); // B
    EXPECT_TRUE(FileExists(PathOf('B')));
    // Half of these six go to A and fail again; the log must still hold a single line about it.
    // The sixth writes B, so the turn is A's afterwards.
    for (int i = 0; i < 6; ++i) Save(records);
    EXPECT_EQ(1u, Count(Log(), "CUnitStatusFile::Save() UnitID=4 Load status file.CreateFile Fail(Errorcode:21)! "));
    // The operator learns of a failed save from what it refuses (a start).
    EXPECT_TRUE(alerts.alerts.empty());

    ASSERT_EQ(0, ::rmdir(PathOf('A').c_str()));
    EXPECT_TRUE(Save(records)); // A again, now written
    EXPECT_NE(Log().find("LEVEL=HIT] CUnitStatusFile::Save() UnitID=4 status file A written again. "),
              std::string::npos);
    // The clock has stood still, so A's stamp is just one above that of B's last save.
    EXPECT_EQ(StampOf(ReadWholeFile(PathOf('A'))) - 1, StampOf(ReadWholeFile(PathOf('B'))));
}

TEST_F(UnitStatusFileTest, AFullDiskIsShownToTheOperatorOnce)
{
    // A device that takes no byte, as a full disk (a link to /dev/full would
    // not be followed).
    if (::mknod(PathOf('A').c_str(), S_IFCHR | 0644, makedev(1, 7)) != 0) GTEST_SKIP() << "no mknod here";
    auto records = Records(3);
    // The saves go to A, B and A again, so the full device is met twice, while log and alert may
    // appear once. Error 28 is ENOSPC, no space left on the device.
    EXPECT_FALSE(Save(records));
    EXPECT_TRUE(Save(records));
    EXPECT_FALSE(Save(records));
    EXPECT_EQ(1u, Count(Log(), "CUnitStatusFile::Save() UnitID=4 Load status file.WriteFile Fail(Errorcode:28)! "));
    ASSERT_EQ(1u, alerts.alerts.size());
    EXPECT_EQ(alerts.alerts[0],
              std::make_pair(std::string("Disk is Full Error, please delete some files!"), std::string("Error")));
}

// The disk fills up under a save (a file-size limit stands in for it, with
// room for no byte or for part of a copy): a copy the save made goes again,
// so the status folder is as it was and no later load meets a damaged copy.
// A copy that was there before stays as the failed save left it; the load
// takes the other one.
TEST_F(UnitStatusFileTest, ASaveOnAFullDiskLeavesNoCopyItMade)
{
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction ignore {}, savedAction{};
    // Writing past the file-size limit raises SIGXFSZ, which ends the process by default; with the
    // signal ignored, the write fails with an error instead, which Save can handle.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction);
    auto saveWithRoomFor = [&](CUnitStatusFile& into, rlim_t room, std::vector<st_ChlStatus>& records) {
        rlimit full = saved;
        // Only the soft limit is lowered, so it can be raised again, and only around the Save
        // call: the other files the test writes need their room.
        full.rlim_cur = room;
        EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
        const bool ok = into.Save(kUnit, Folder(), "/sys/", records.data(), 8);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        return ok;
    };
    // A copy is 8 times 264, 2112 bytes: 0 lets none of it through and 1000 stops inside the
    // fourth record.
    for (const rlim_t room : {rlim_t{0}, rlim_t{1000}}) {
        SCOPED_TRACE(room);
        const std::string folder = Folder() + "/sys/status";
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(AppPaths::MakeFolders(folder));
        auto first = Records(1);
        CUnitStatusFile fresh;
        EXPECT_FALSE(saveWithRoomFor(fresh, room, first));
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a first save left " << PathOf('A');

        auto kept = Records(2);
        CUnitStatusFile again;
        ASSERT_TRUE(again.Save(kUnit, Folder(), "/sys/", kept.data(), 8)); // A
        ASSERT_TRUE(again.Save(kUnit, Folder(), "/sys/", kept.data(), 8)); // B
        // After saves to A and B the turn is A's again, so this failed save meets a copy that was
        // there before, and B still holds `kept`.
        auto lost = Records(3);
        EXPECT_FALSE(saveWithRoomFor(again, room, lost)); // A again
        EXPECT_TRUE(FileExists(PathOf('A')));
        std::vector<st_ChlStatus> out(8);
        ASSERT_TRUE(Load(out));
        // Record 5 of `kept` has 2005; the lost save would have given 3005.
        EXPECT_EQ(kept[5].nCapacity, out[5].nCapacity);
    }
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
}

TEST_F(UnitStatusFileTest, AMissingFolderFailsTheSaveOfTheSecondCopyToo)
{
    auto records = Records(3);
    EXPECT_FALSE(file.Save(kUnit, dir / "_COM9", "/sys/", records.data(), 8));
    // The first failure hands the turn to B, so the second call shows that B's failure is reported
    // too: error 2, ENOENT.
    EXPECT_FALSE(file.Save(kUnit, dir / "_COM9", "/sys/", records.data(), 8));
    EXPECT_NE(Log().find("CUnitStatusFile::Save() B UnitID=4 Load status file.CreateFile Fail(Errorcode:2)! "),
              std::string::npos);
    // Two counts are refused: no record at all, and one more than the eight a file holds.
    EXPECT_FALSE(file.Save(kUnit, Folder(), "/sys/", records.data(), 0));
    EXPECT_FALSE(file.Save(kUnit, Folder(), "/sys/", records.data(), 9));
}

} // namespace
