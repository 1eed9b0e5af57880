/*
 * Tests how a unit gives each channel a data file name and start time, keeps the eight entries in
 * memory and stores them as one name file. MakeDataFileName fills an entry from the clock,
 * SaveUnitDataFileName writes all entries, and a second CUnitFile on the same folder loads them,
 * sharing nothing with the first but the file. Other tests cover which files count as a channel's
 * own and how a start that failed is taken back. The fixture supplies a temporary folder, a clock
 * that moves only when a test advances it, and the log.
 */
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/LogFile.h"
#include "records/UnitFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

using namespace std::chrono;

namespace {

std::string BytesOf(const st_ChlDataFileName& entry)
{
    return std::string(reinterpret_cast<const char*>(&entry), sizeof(entry));
}

st_ChlDataFileName Entry(const std::string& path, const std::string& time)
{
    // No terminator is added: a text as long as its field or longer fills it to the last byte,
    // which the load test uses for a path and a start time without an end.
    st_ChlDataFileName entry;
    std::memcpy(entry.szFileName, path.data(), std::min(path.size(), sizeof(entry.szFileName)));
    std::memcpy(entry.szStartTime, time.data(), std::min(time.size(), sizeof(entry.szStartTime)));
    entry.bNameMade = entry.bNameMade2 = 1;
    return entry;
}

class UnitFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A save does not make this folder itself; without it SaveUnitDataFileName fails.
        ASSERT_TRUE(AppPaths::MakeFolders(dir / "_COM1/sys/name"));
        unit.SetUnitPath(dir / "_COM1");
        unit.SetUnitAddress(0);
    }
    std::string Log() { return debugLog.Text("20240305"); }
    std::string Data(const std::string& name) { return dir / ("_COM1/data/" + name); }

    // dir is declared first, so it exists before debugLog takes its path and is destroyed after
    // it; the clock likewise outlives useClock, which is built from it.
    TempDir dir;
    CManualClock clock{UtcTime(2024, 3, 5, 14, 7, 9)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
    CUnitFile unit;
};

} // namespace

TEST_F(UnitFileTest, NameAndStartTimeComeFromOneReadingOfTheClock)
{
    ASSERT_TRUE(unit.MakeDataFileName(2));
    const st_ChlDataFileName& entry = unit.GetDataFileName(2);
    // Address 0 and channel 2 appear as 01 and 3: both count from 1 in the name.
    EXPECT_EQ(entry.GetFileName(), Data("20240305_140709_01_3.vqa"));
    EXPECT_EQ(entry.GetStartTime(), "2024.03.05 14:07:09");
    EXPECT_EQ(entry.bNameMade, 1);
    EXPECT_EQ(entry.bNameMade2, 1);
    EXPECT_EQ(unit.GetDataFileName(1).bNameMade, 0);
}

TEST_F(UnitFileTest, StartsWithinOneSecondGetNamesOfTheFollowingSeconds)
{
    ASSERT_TRUE(unit.MakeDataFileName(0));
    clock.Advance(milliseconds(400));
    ASSERT_TRUE(unit.MakeDataFileName(0));
    // The clock still reads 14:07:09, but that name is used, so the name moves on a second while
    // the start time keeps the true one.
    EXPECT_EQ(unit.GetDataFileName(0).GetFileName(), Data("20240305_140710_01_1.vqa"));
    EXPECT_EQ(unit.GetDataFileName(0).GetStartTime(), "2024.03.05 14:07:09");
    clock.Advance(milliseconds(700)); // 14:07:10.1, and :10 is taken
    ASSERT_TRUE(unit.MakeDataFileName(0));
    EXPECT_EQ(unit.GetDataFileName(0).GetFileName(), Data("20240305_140711_01_1.vqa"));
    // Another channel in the same second keeps its own name.
    ASSERT_TRUE(unit.MakeDataFileName(1));
    EXPECT_EQ(unit.GetDataFileName(1).GetFileName(), Data("20240305_140710_01_2.vqa"));
    clock.Advance(seconds(5));
    ASSERT_TRUE(unit.MakeDataFileName(0));
    // The clock has passed the last name given, so the name follows it again.
    EXPECT_EQ(unit.GetDataFileName(0).GetFileName(), Data("20240305_140715_01_1.vqa"));
}

TEST_F(UnitFileTest, NameFileHoldsTheEightEntriesInChannelOrder)
{
    for (int k = 0; k < 8; ++k)
        unit.SetDataFileName(k, Entry(Data("old_" + std::to_string(k) + ".vqa"), "2024.01.01 00:00:00"));
    ASSERT_TRUE(unit.SaveUnitDataFileName());
    const std::string before = ReadWholeFile(dir / "_COM1/sys/name/01.nam");

    ASSERT_TRUE(unit.MakeDataFileName(1));
    ASSERT_TRUE(unit.MakeDataFileName(3));
    ASSERT_TRUE(unit.SaveUnitDataFileName());
    const std::string file = ReadWholeFile(dir / "_COM1/sys/name/01.nam");
    ASSERT_EQ(file.size(), 2336u);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const std::string entry = file.substr(292 * k, 292);
        EXPECT_EQ(entry, BytesOf(unit.GetDataFileName(k)));
        // An entry must equal its earlier bytes exactly when its channel was not started again,
        // here all but 1 and 3.
        EXPECT_EQ(entry == before.substr(292 * k, 292), k != 1 && k != 3);
    }
    const std::string path = Data("20240305_140709_01_4.vqa");
    // An entry is 260 bytes of path, the two flags at 260 and 261, then 30 bytes of start time:
    // 292 in all, and 2336 for eight.
    std::string expected(292, '\0');
    expected.replace(0, path.size(), path);
    expected[260] = 1;
    expected[261] = 1;
    expected.replace(262, 19, "2024.03.05 14:07:09");
    EXPECT_EQ(file.substr(292 * 3, 292), expected);
    EXPECT_NE(Log().find("LEVEL=HIT] CUnitFile::SaveUnitDataFileName Save unit data file name.!\r\n"), std::string::npos);

    // The address is not set here, so the load also relies on a new CUnitFile using address 0,
    // file 01.nam.
    CUnitFile loaded;
    loaded.SetUnitPath(dir / "_COM1");
    ASSERT_TRUE(loaded.LoadUnitDataFileName());
    for (int k = 0; k < 8; ++k) EXPECT_EQ(BytesOf(loaded.GetDataFileName(k)), BytesOf(unit.GetDataFileName(k)));
    EXPECT_NE(Log().find("LEVEL=HIT] CUnitFile::LoadUnitDataFileName Load unit data file name.!\r\n"), std::string::npos);
}

// A data file is a channel's own only by the very name the station makes for
// it: a restart never takes another unit's or channel's file for one.
TEST_F(UnitFileTest, OnlyTheNamesMadeForAChannelAreItsOwn)
{
    // These addresses lie around the changes in digit count: 8 gives 09, 9 gives 10, 99 gives 100.
    // 255 gives 256, which a sum kept in a u8 would turn into 0.
    for (const u8 address : {0, 8, 9, 99, 255}) {
        unit.SetUnitAddress(address);
        for (const int k : {0, 7}) {
            ASSERT_TRUE(unit.MakeDataFileName(k));
            const std::string made = unit.GetDataFileName(k).GetFileName();
            EXPECT_TRUE(unit.IsMadeDataFileName(k, made)) << made;
            EXPECT_FALSE(unit.IsMadeDataFileName(k ^ 1, made)) << made;
        }
    }
    unit.SetUnitAddress(1);
    // The refused paths show how exact the match is: unit 2 must be written 02, not 2 or 002, the
    // date must hold digits only (one case has a letter O), month 13 and hour 24 do not exist, and
    // the file must lie directly in this line's data folder.
    const std::pair<std::string, bool> cases[] = {
        {Data("20240305_140709_02_3.vqa"), true},
        {Data("20240305_140709_2_3.vqa"), false},
        {Data("20240305_140709_002_3.vqa"), false},
        {Data("20240305_140709_102_3.vqa"), false},
        {Data("20240305_140709_02_13.vqa"), false},
        {Data("20240305_140709_02_3.vqa.vqa"), false},
        {Data("x20240305_140709_02_3.vqa"), false},
        {Data("2024030_140709_02_3.vqa"), false},
        {Data("2024O305_140709_02_3.vqa"), false},
        {Data("20240305-140709_02_3.vqa"), false},
        {Data("20241305_140709_02_3.vqa"), false},
        {Data("20240305_240709_02_3.vqa"), false},
        {Data("t.vqa"), false},
        {Data("sub/20240305_140709_02_3.vqa"), false},
        {dir / "_COM2/data/20240305_140709_02_3.vqa", false},
    };
    for (const auto& [path, own] : cases) EXPECT_EQ(own, unit.IsMadeDataFileName(2, path)) << path;
}

// Any other entry of the line may name a channel's file: another channel's
// of the unit, or one in another unit's name file; a name file that cannot
// be read may.
TEST_F(UnitFileTest, AFileIsNamedElsewhereByAnyOtherEntryOfTheLine)
{
    const std::string file = Data("20240305_140709_01_3.vqa");
    unit.SetDataFileName(2, Entry(file, "t"));
    EXPECT_FALSE(unit.IsNamedElsewhere(2, file));
    ASSERT_TRUE(unit.SaveUnitDataFileName()); // its own name file names it for channel 3 only
    EXPECT_FALSE(unit.IsNamedElsewhere(2, file));

    // The clash counts from the entry in memory alone, before any save.
    unit.SetDataFileName(5, Entry(file, "t"));
    EXPECT_TRUE(unit.IsNamedElsewhere(2, file));
    unit.SetDataFileName(5, Entry(Data("20240305_140709_01_6.vqa"), "t"));

    std::string names(CUnitFile::kNameFileSize, '\0');
    // This is the last of the eight entries, in the file of the highest address: the search must
    // reach the end of a name file and the end of the address range.
    names.replace(7 * sizeof(st_ChlDataFileName), sizeof(st_ChlDataFileName), BytesOf(Entry(file, "t")));
    WriteWholeFile(dir / "_COM1/sys/name/256.nam", names);
    EXPECT_TRUE(unit.IsNamedElsewhere(2, file));
    ASSERT_TRUE(std::filesystem::remove(dir / "_COM1/sys/name/256.nam"));
    EXPECT_FALSE(unit.IsNamedElsewhere(2, file));

    // A folder under a name file's name cannot be read as one, so the answer must be the cautious
    // yes.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "_COM1/sys/name/05.nam"));
    EXPECT_TRUE(unit.IsNamedElsewhere(2, file));
}

TEST_F(UnitFileTest, NameFileIsNamedByTheAddressPlusOne)
{
    const std::pair<u8, const char*> cases[] = {{0, "/sys/name/01.nam"}, {9, "/sys/name/10.nam"},
                                                {99, "/sys/name/100.nam"}, {254, "/sys/name/255.nam"}};
    for (const auto& [address, name] : cases) {
        unit.SetUnitAddress(address);
        EXPECT_EQ(unit.GetNameFilePath(), dir / "_COM1" + name);
    }
}

TEST_F(UnitFileTest, LoadTakesWholeEntriesAndOnlyOwnDataFiles)
{
    const std::string noNul(260, 'A');
    const st_ChlDataFileName entries[8] = {
        Entry(Data("20240101_000000_01_1.vqa"), "2024.01.01 00:00:00"),
        Entry(dir / "_COM2/data/20240101_000000_01_2.vqa", "t"), // another line's folder
        Entry(Data("sub/x.vqa"), "t"),
        Entry(Data("../../etc/passwd.vqa"), "t"),
        Entry(Data("notes.txt"), "t"),
        Entry(noNul, std::string(30, 'T')),
        Entry("", ""),
        Entry(Data("20240101_000000_01_8.vqa"), "t"),
    };
    std::string file;
    for (const auto& entry : entries) file += BytesOf(entry);
    // 2144 bytes: seven whole entries and 100 bytes of the eighth. The cut entry must be passed
    // over and leave the one in memory as it was.
    WriteWholeFile(dir / "_COM1/sys/name/01.nam", file.substr(0, 292 * 7 + 100)); // the last entry cut

    const st_ChlDataFileName kept = Entry(Data("kept.vqa"), "kept");
    unit.SetDataFileName(7, kept);
    ASSERT_TRUE(unit.LoadUnitDataFileName());
    EXPECT_EQ(unit.GetDataFileName(0).GetFileName(), Data("20240101_000000_01_1.vqa"));
    // A foreign path is emptied, while the entry's flags and start time are kept. The check at
    // loading is looser than IsMadeDataFileName: a .vqa file directly in the data folder is
    // enough, as the old_ names above show.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(unit.GetDataFileName(k).GetFileName(), "");
        EXPECT_EQ(unit.GetDataFileName(k).bNameMade, 1);
    }
    EXPECT_EQ(unit.GetDataFileName(5).GetStartTime(), std::string(30, 'T'));
    EXPECT_EQ(BytesOf(unit.GetDataFileName(7)), BytesOf(kept));
    EXPECT_NE(Log().find("LEVEL=WARN] CUnitFile::LoadUnitDataFileName Unit=1,Chl=2 foreign data file"), std::string::npos);

    CUnitFile fresh;
    fresh.SetUnitPath(dir / "_COM9");
    EXPECT_FALSE(fresh.LoadUnitDataFileName());
    EXPECT_EQ(BytesOf(fresh.GetDataFileName(0)), std::string(292, '\0'));
}

TEST_F(UnitFileTest, ANameFileReplacedByALinkIsNotReadThroughIt)
{
    // Another line's name file, whose entries would pass for this unit's.
    ASSERT_TRUE(AppPaths::MakeFolders(dir / "_COM2/sys/name"));
    WriteWholeFile(dir / "_COM2/sys/name/01.nam", BytesOf(Entry(Data("20240101_000000_01_1.vqa"), "t")));
    ASSERT_EQ(0, ::symlink((dir / "_COM2/sys/name/01.nam").c_str(), (dir / "_COM1/sys/name/01.nam").c_str()));
    EXPECT_FALSE(unit.LoadUnitDataFileName());
    EXPECT_EQ(unit.GetDataFileName(0).GetFileName(), "");
    EXPECT_NE(Log().find("/_COM1/sys/name/01.nam is a symbolic link, not opened!"), std::string::npos) << Log();
}

TEST_F(UnitFileTest, FailuresAreReportedAndNeverNameAWrongFile)
{
    CUnitFile noFolder;
    noFolder.SetUnitPath(dir / "_COM7");
    EXPECT_FALSE(noFolder.SaveUnitDataFileName());
    EXPECT_NE(Log().find("LEVEL=ERROR] CUnitFile::SaveUnitDataFileName " + dir.Path() +
                         "/_COM7/sys/name/01.nam ErrorCode=2 \r\n"),
              std::string::npos);

    CUnitFile deep;
    // 240 characters of folder, 6 of "/data/" and 24 of file name are already 270, past the 260 of
    // the path field.
    deep.SetUnitPath(dir / std::string(240, 'd'));
    deep.SetDataFileName(0, Entry("/old/test.vqa", "t"));
    EXPECT_FALSE(deep.MakeDataFileName(0));
    // The old path is cleared rather than kept; a caller that went on after the failure would
    // otherwise still find the previous test's file here.
    EXPECT_EQ(deep.GetDataFileName(0).GetFileName(), "");
    EXPECT_FALSE(deep.MakeDataFileName(8));
    EXPECT_FALSE(deep.MakeDataFileName(-1));
}

// A data file path must come back from the name file as it went in: a
// character without a GBK form would come back as "?" and name a file in
// another folder, a longer path would be cut.
TEST_F(UnitFileTest, FoldersWhoseDataFilePathsTheNameFileCannotKeepAreNeverUsed)
{
    // "/data/" and the longest data file name, of unit 256.
    const size_t fits = st_ChlDataFileName::kPathSize - 1 - std::string("/data/20240305_140709_256_1.vqa").size();
    // Together with dir and the slash between them, this makes a folder of exactly `fits`
    // characters; one more "p" leaves no room for the path's terminator.
    const std::string padding(fits - dir.Path().size() - 1, 'p');
    const struct {
        std::string folder;
        bool holds;
    } cases[] = {
        {dir / "björn/_COM1", false},   {dir / "straße/_COM1", false}, {dir / "façade/_COM1", false},
        {dir / "año/_COM1", false},     {dir / "배터리/_COM1", false}, {dir / "café/_COM1", true},
        {dir / "电池/_COM1", true},      {dir / padding, true},         {dir / (padding + "p"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(AppPaths::MakeFolders(c.folder + "/sys/name"));
        // CanHoldTests judges the folder before any name is made and must agree with what
        // MakeDataFileName then does.
        EXPECT_EQ(c.holds, CUnitFile::CanHoldTests(c.folder));
        CUnitFile made;
        made.SetUnitPath(c.folder);
        made.SetUnitAddress(255);
        EXPECT_EQ(c.holds, made.MakeDataFileName(0));
        // Saving works even after a refused name; the entry then goes to disk with an empty path,
        // which the load below shows.
        ASSERT_TRUE(made.SaveUnitDataFileName());
        CUnitFile loaded;
        loaded.SetUnitPath(c.folder);
        loaded.SetUnitAddress(255);
        ASSERT_TRUE(loaded.LoadUnitDataFileName());
        EXPECT_EQ(c.holds ? c.folder + "/data/20240305_140709_256_1.vqa" : "",
                  loaded.GetDataFileName(0).GetFileName());
    }
    EXPECT_NE(Log().find("björn/_COM1/data/20240305_140709_256_1.vqa"), std::string::npos) << Log();
}

TEST_F(UnitFileTest, StartsOnTwoThreadsLeaveTheNameFileAsTheEntriesAre)
{
    // The window starts one channel while the line moves another to a new
    // data file: the saved list must hold both, never an older copy.
    auto startChannel = [this](int channel) {
        // The clock stands still, so each start takes the next second's name and every save has
        // new bytes to write. If the last save wrote an older copy of the other channel's entry,
        // the comparison after the joins would show it.
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(unit.MakeDataFileName(channel));
            ASSERT_TRUE(unit.SaveUnitDataFileName());
        }
    };
    std::thread window(startChannel, 0);
    std::thread line(startChannel, 1);
    window.join();
    line.join();

    CUnitFile loaded;
    loaded.SetUnitPath(dir / "_COM1");
    ASSERT_TRUE(loaded.LoadUnitDataFileName());
    for (int k = 0; k < 2; ++k) EXPECT_EQ(BytesOf(loaded.GetDataFileName(k)), BytesOf(unit.GetDataFileName(k)));
}

// A start of channels 1 and 2 that did not happen puts back their entries.
// With no other save since it kept the name file, the file is as it was, or
// gone when there was none; after another thread's save (channel 6 moved
// into a new data file), that save's entries stay and only the start's go
// back, to what they were or, without a file before, to empty entries.
TEST_F(UnitFileTest, APutBackGivesBackOnlyItsOwnEntriesAfterAnotherSave)
{
    const st_ChlDataFileName first = Entry(Data("20240301_080000_01_1.vqa"), "2024.03.01 08:00:00");
    const st_ChlDataFileName sixth = Entry(Data("20240301_080000_01_6.vqa"), "2024.03.01 08:00:00");
    const struct {
        const char* name;
        bool fileBefore;
        bool otherSave;
    } cases[] = {
        {"a name file, no other save", true, false},
        {"a name file, another save", true, true},
        {"no name file, no other save", false, false},
        {"no name file, another save", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitFile names;
        names.SetUnitPath(dir / "_COM1");
        const std::string path = names.GetNameFilePath();
        std::filesystem::remove(path);
        if (c.fileBefore) {
            names.SetDataFileName(0, first);
            names.SetDataFileName(5, sixth);
            ASSERT_TRUE(names.SaveUnitDataFileName());
        }
        const std::string bytesBefore = c.fileBefore ? ReadWholeFile(path) : "";
        // Kept before any entry changes, since PutBackNameFile needs the state from before the
        // start.
        const CKeptFile kept = names.KeepNameFile();
        const st_ChlDataFileName before0 = names.GetDataFileName(0);
        const st_ChlDataFileName before1 = names.GetDataFileName(1);
        ASSERT_TRUE(names.MakeDataFileName(0));
        ASSERT_TRUE(names.MakeDataFileName(1));
        ASSERT_TRUE(names.SaveUnitDataFileName());
        if (c.otherSave) {
            clock.Advance(seconds(1));
            ASSERT_TRUE(names.MakeDataFileName(5));
            ASSERT_TRUE(names.SaveUnitDataFileName());
        }
        const st_ChlDataFileName moved = names.GetDataFileName(5);
        // The caller restores the entries in memory first; the call below then settles the file.
        // In 0x03, bits 0 and 1 stand for the two channels started.
        names.SetDataFileName(0, before0);
        names.SetDataFileName(1, before1);
        ASSERT_TRUE(names.PutBackNameFile(kept, 0x03, 1));

        if (!c.otherSave) {
            EXPECT_EQ(c.fileBefore, FileExists(path));
            if (c.fileBefore) {
                EXPECT_EQ(bytesBefore, ReadWholeFile(path));
            }
            continue;
        }
        CUnitFile loaded;
        loaded.SetUnitPath(dir / "_COM1");
        ASSERT_TRUE(loaded.LoadUnitDataFileName());
        // Channel 2 was empty before the start in every case, channel 1 only when there was no
        // file.
        EXPECT_EQ(BytesOf(c.fileBefore ? first : st_ChlDataFileName{}), BytesOf(loaded.GetDataFileName(0)));
        EXPECT_EQ(BytesOf(st_ChlDataFileName{}), BytesOf(loaded.GetDataFileName(1)));
        EXPECT_EQ(BytesOf(moved), BytesOf(loaded.GetDataFileName(5)));
        // Guards the check above: if channel 6 had not really moved, its entry would prove
        // nothing.
        EXPECT_NE(BytesOf(sixth), BytesOf(moved));
    }
}
