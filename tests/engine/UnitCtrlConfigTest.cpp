#include <gtest/gtest.h>

#include <string>

#include "UnitListFixture.h"
#include "engine/UnitConfigXml.h"
#include "records/KeptFile.h"

using namespace unitlist;

namespace {

class UnitCtrlConfigTest : public UnitListFixture {};

TEST_F(UnitCtrlConfigTest, ChannelsDatabaseNamesRoundTripThroughTheUnitsFile)
{
    CUnitCtrl& saved = AddUnit(4);
    saved.GetChannel(0)->SetDbPath(L"/数据/电池.vqb");
    saved.GetChannel(0)->SetDbTable(CUnitConfigXml::TableName(3, 4, 0));
    saved.GetChannel(7)->SetDbPath(L"abc.mdb");
    saved.GetChannel(7)->SetDbTable(CUnitConfigXml::TableName(3, 4, 7));
    ASSERT_TRUE(saved.ConfigSaveToXML());
    EXPECT_TRUE(FileExists(lineFolder + "/sys/name/05.xml"));

    CUnitCtrl& loaded = AddUnit(4);
    loaded.GetChannel(3)->SetDbTable("kept");
    ASSERT_TRUE(loaded.ConfigLoadFromXML());
    EXPECT_EQ(loaded.GetChannel(0)->GetDbPath(), L"/数据/电池.vqb");
    EXPECT_EQ(loaded.GetChannel(0)->GetDbTable(), "3_5_1");
    EXPECT_EQ(loaded.GetChannel(7)->GetDbPath(), L"abc.mdb");
    EXPECT_EQ(loaded.GetChannel(7)->GetDbTable(), "3_5_8");
    // Saved empty: loaded as empty.
    EXPECT_EQ(loaded.GetChannel(3)->GetDbTable(), "");
}

TEST_F(UnitCtrlConfigTest, EntriesTheFileDoesNotGiveLeaveTheChannelsAsTheyWere)
{
    CUnitCtrl& unit = AddUnit(0);
    unit.GetChannel(1)->SetDbPath(L"/db/x.vqb");
    EXPECT_FALSE(unit.ConfigLoadFromXML()); // no file yet
    EXPECT_EQ(unit.GetChannel(1)->GetDbPath(), L"/db/x.vqb");

    // Another unit's table and a channel beyond the unit are not taken.
    WriteWholeFile(lineFolder + "/sys/name/01.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config version=\"1\">"
                   "<channel name=\"1\"><dbname name=\"/db/y.vqb\"><table name=\"3_2_2\" /></dbname></channel>"
                   "<channel name=\"2\"><dbname name=\"/db/z.vqb\"><table name=\"3_1_3\" /></dbname></channel>"
                   "<channel name=\"9\"><dbname name=\"/db/w.vqb\"><table name=\"3_1_10\" /></dbname></channel>"
                   "</config>\n</root>");
    ASSERT_TRUE(unit.ConfigLoadFromXML());
    EXPECT_EQ(unit.GetChannel(1)->GetDbPath(), L"/db/x.vqb");
    EXPECT_EQ(unit.GetChannel(2)->GetDbPath(), L"/db/z.vqb");
    EXPECT_EQ(unit.GetChannel(2)->GetDbTable(), "3_1_3");
}

// A start of channels 1 and 2 that made no test puts back their database
// names. With no other save since it kept the file, the file is as it was,
// or gone when there was none; after another save (channel 6's names
// changed), that save's entries stay and only the start's go back, to what
// they were or, without a file before, to empty names.
TEST_F(UnitCtrlConfigTest, APutBackGivesBackOnlyItsOwnChannelsAfterAnotherSave)
{
    const struct {
        const char* name;
        bool fileBefore;
        bool otherSave;
    } cases[] = {
        {"a file, no other save", true, false},
        {"a file, another save", true, true},
        {"no file, no other save", false, false},
        {"no file, another save", false, true},
    };
    u8 address = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUnitCtrl& unit = AddUnit(address++);
        const std::string path = unit.ConfigFilePath();
        if (c.fileBefore) {
            unit.GetChannel(0)->SetDbPath(L"/db/before.vqb");
            unit.GetChannel(5)->SetDbPath(L"/db/before.vqb");
            ASSERT_TRUE(unit.ConfigSaveToXML());
        }
        const std::string bytesBefore = c.fileBefore ? ReadWholeFile(path) : "";
        const CKeptFile kept = unit.KeepConfig();
        const std::wstring before0 = unit.GetChannel(0)->GetDbPath();
        for (const int k : {0, 1}) unit.GetChannel(k)->SetDbPath(L"/db/start.vqb");
        ASSERT_TRUE(unit.ConfigSaveToXML());
        if (c.otherSave) {
            unit.GetChannel(5)->SetDbPath(L"/db/other.vqb");
            ASSERT_TRUE(unit.ConfigSaveToXML());
        }
        unit.GetChannel(0)->SetDbPath(before0);
        unit.GetChannel(1)->SetDbPath(L"");
        ASSERT_TRUE(unit.PutBackConfig(kept, 0x03, 1));

        if (!c.otherSave) {
            EXPECT_EQ(c.fileBefore, FileExists(path));
            if (c.fileBefore) {
                EXPECT_EQ(bytesBefore, ReadWholeFile(path));
            }
            continue;
        }
        CUnitConfigXml config(unit.GetComNo(), unit.GetAddress(), unit.GetUnitPath());
        ASSERT_TRUE(config.Load());
        EXPECT_EQ(c.fileBefore ? L"/db/before.vqb" : L"", config.GetChannel(0).dbPath);
        EXPECT_EQ(L"", config.GetChannel(1).dbPath);
        EXPECT_EQ(L"/db/other.vqb", config.GetChannel(5).dbPath);
    }
}

} // namespace
