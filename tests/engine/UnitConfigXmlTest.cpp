/*
 * Checks how CUnitConfigXml saves and loads the database path and table name of a unit's channels
 * in one XML file under the line's folder. The fixture gives each test its own application folder,
 * log and fixed clock, so file paths and log lines can be compared exactly. Saving tests fill an
 * object with SetChannel, call Save and read the file back as bytes or through a second object.
 * Loading tests write hand-made text to the unit's file, load it into a fresh object, and look at
 * the result of Load, the channels' loaded flags and the logged line. Load's result and the flags
 * are separate: a file can load while none of its channels are taken.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/LineDataDirs.h"
#include "engine/UnitConfigXml.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/GbkText.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

namespace {

constexpr u32 kLine = 3;
constexpr u8 kAddress = 4;

// Puts channel entries into a config of version 1, the version whose channels are loaded.
std::string Wrap(const std::string& channels)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config version=\"1\">" + channels +
           "</config>\n</root>";
}

// The index is text so that tests can give bad ones such as "-1" or "2x". Nothing is escaped here:
// a reference like &#10; or a stray byte reaches the parser just as the caller wrote it.
std::string Channel(const std::string& index, const std::string& db, const std::string& table)
{
    return "<channel name=\"" + index + "\"><dbname name=\"" + db + "\"><table name=\"" + table +
           "\" /></dbname></channel>";
}

// A line folder under an application folder with a Chinese name, as the
// station makes it.
class UnitConfigXmlTest : public testing::Test {
protected:
    // The order matters: the log file's name carries the clock's date, so the clock is installed
    // before the log is set up, and the application folder is set before the line's folders are
    // made and looked up under it.
    void SetUp() override
    {
        Clock::Install(&clock);
        ASSERT_TRUE(CLogFile::CreateLogDir(dir / "Log"));
        CLogFile::Instance().Init(dir / "Log/RQ_VOK_");
        AppPaths::SetAppFolder(dir / "测试站");
        ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM3"));
        unitPath = CLineDataDirs::LineFolder("COM3");
    }
    // The application folder, the log and the clock are shared by the whole process, so they are
    // put back for the tests that follow. The installed clock is a member of this fixture and must
    // not stay installed once the fixture is gone.
    void TearDown() override
    {
        AppPaths::SetAppFolder(savedApp);
        CLogFile::Instance().Close();
        CLogFile::Instance().Init("");
        Clock::Install(nullptr);
    }

    std::string Log() { return ReadWholeFile(dir / "Log/RQ_VOK_20240305.log"); }
    std::string FilePath() const { return CUnitConfigXml::FilePath(unitPath, kAddress); }
    // Overwrites the unit's file with the text and loads it into a new object, so the channels
    // returned show only what this text gave. The result of Load goes to ok when the caller passes
    // one; otherwise it is dropped.
    CUnitConfigXml Loaded(const std::string& text, bool* ok = nullptr)
    {
        WriteWholeFile(FilePath(), text);
        CUnitConfigXml config(kLine, kAddress, unitPath);
        const bool loaded = config.Load();
        if (ok) *ok = loaded;
        return config;
    }

    // This date is the 20240305 in the log file name that Log() reads.
    CManualClock clock{UtcTime(2024, 3, 5, 14, 7, 9)};
    TempDir dir;
    // Taken while the fixture is constructed, before SetUp changes the folder, so TearDown can
    // restore the earlier one.
    std::string savedApp = AppPaths::AppFolder();
    std::string unitPath;
};

TEST_F(UnitConfigXmlTest, ChinesePathsRoundTripInTheUnitsFile)
{
    CUnitConfigXml saved(kLine, kAddress, unitPath);
    const std::wstring chinesePath = L"/数据/电池测试_20240305_140709.vqb";
    saved.SetChannel(0, chinesePath, "3_5_1");
    saved.SetChannel(3, L"abc.mdb", "3_5_4");
    // A character beyond the basic plane and XML's own special characters.
    saved.SetChannel(7, L"/db/a&b<c>\"d'\U0001F50B.vqb", "3_5_8");
    ASSERT_TRUE(saved.Save());

    EXPECT_EQ(FilePath(), dir.Path() + "/测试站/_COM3/sys/name/05.xml");
    const std::string text = ReadWholeFile(FilePath());
    // A search backwards from position 0 can only match at the very start, so a result of 0 means
    // the text begins with this declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << text;
    // The text is UTF-8 as it stands, not character references.
    EXPECT_NE(text.find("/数据/电池测试_20240305_140709.vqb"), std::string::npos) << text;

    CUnitConfigXml loaded(kLine, kAddress, unitPath);
    ASSERT_TRUE(loaded.Load());
    // Channels 1, 2, 4, 5 and 6 were never set. They are saved with empty names and still count as
    // loaded.
    for (int k = 0; k < CUnitConfigXml::kChannels; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(loaded.GetChannel(k).loaded);
        EXPECT_EQ(loaded.GetChannel(k).dbPath, saved.GetChannel(k).dbPath);
        EXPECT_EQ(loaded.GetChannel(k).table, saved.GetChannel(k).table);
    }
    EXPECT_EQ(loaded.GetChannel(0).dbPath, chinesePath);
}

TEST_F(UnitConfigXmlTest, TheFileIsWrittenByteForByteAsStationsHaveAlwaysWrittenIt)
{
    // Each channel's names and their text in the file: XML's special
    // characters and control characters as references, a value holding a
    // double quote in single quotes.
    const struct {
        // db and table are the values given to SetChannel; dbText and tableText are what the file
        // must hold for them, enclosing quotes included. An ampersand is escaped even where the
        // value already looks like a reference: &#x41;q is written as &amp;#x41;q, so it reads
        // back as those characters and not as "Aq".
        std::wstring db;
        std::string table;
        std::string dbText;
        std::string tableText;
    } channels[CUnitConfigXml::kChannels] = {
        {L"/数据/电池测试_20240305_140709.vqb", "3_5_1", "\"/数据/电池测试_20240305_140709.vqb\"", "\"3_5_1\""},
        {L"", "", "\"\"", "\"\""},
        {L"a\"b", "t\"", "'a&quot;b'", "'t&quot;'"},
        {L"a'b", "t'", "\"a&apos;b\"", "\"t&apos;\""},
        {L"/db/a&b<c>\"d'\U0001F50B.vqb", "3_5_5", "'/db/a&amp;b&lt;c&gt;&quot;d&apos;\xF0\x9F\x94\x8B.vqb'",
         "\"3_5_5\""},
        {L"x\x01y\tz\n", "\x1f", "\"x&#x01;y&#x09;z&#x0A;\"", "\"&#x1F;\""},
        {L"&#x41;q", ">", "\"&amp;#x41;q\"", "\"&gt;\""},
        {L"it's \"x\" & <y>", "&amp;", "'it&apos;s &quot;x&quot; &amp; &lt;y&gt;'", "\"&amp;amp;\""},
    };
    CUnitConfigXml saved(kLine, kAddress, unitPath);
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n    <config version=\"1\">\n";
    // The expected text grows with the same index that sets the channel, so it also fixes the
    // order, the numbering from 0 and the indent of four spaces a level.
    for (int k = 0; k < CUnitConfigXml::kChannels; ++k) {
        saved.SetChannel(k, channels[k].db, channels[k].table);
        expected += "        <channel name=\"" + std::to_string(k) + "\">\n            <dbname name=" +
                    channels[k].dbText + ">\n                <table name=" + channels[k].tableText +
                    " />\n            </dbname>\n        </channel>\n";
    }
    expected += "    </config>\n</root>\n";
    ASSERT_TRUE(saved.Save());
    EXPECT_EQ(expected, ReadWholeFile(FilePath()));
}

TEST_F(UnitConfigXmlTest, EveryChannelIsWrittenInOrderEvenWithoutNames)
{
    CUnitConfigXml saved(kLine, 0, unitPath);
    ASSERT_TRUE(saved.Save());
    const std::string text = ReadWholeFile(CUnitConfigXml::FilePath(unitPath, 0));
    EXPECT_NE(text.find("<root>"), std::string::npos);
    EXPECT_NE(text.find("<config version=\"1\">"), std::string::npos);
    size_t at = 0;
    for (int k = 0; k < CUnitConfigXml::kChannels; ++k) {
        const std::string channel = "<channel name=\"" + std::to_string(k) + "\">";
        // Each search starts where the previous channel was found, so a channel written out of
        // order is not found and the test stops there.
        at = text.find(channel, at);
        ASSERT_NE(at, std::string::npos) << channel << "\n" << text;
        // The table sits inside the dbname, not beside it.
        const size_t db = text.find("<dbname name=\"\">", at);
        const size_t table = text.find("<table name=\"\" />", at);
        const size_t dbEnd = text.find("</dbname>", at);
        // A dbname or table that is not found gives npos, the largest size_t, which fails one of
        // the two comparisons.
        EXPECT_TRUE(db < table && table < dbEnd) << text;
    }
}

TEST_F(UnitConfigXmlTest, SaveReplacesTheOldFileAndFailsVisiblyWithoutItsFolder)
{
    // Longer than the file Save writes here, so a save that did not cut the old content off would
    // leave some of the x's behind.
    WriteWholeFile(FilePath(), std::string(5000, 'x'));
    CUnitConfigXml config(kLine, kAddress, unitPath);
    config.SetChannel(1, L"/db/x.vqb", "3_5_2");
    ASSERT_TRUE(config.Save());
    EXPECT_TRUE(Loaded(ReadWholeFile(FilePath())).GetChannel(1).loaded);

    // Save does not make missing folders: it returns false and logs the full path it could not
    // write.
    CUnitConfigXml nowhere(kLine, kAddress, dir / "no-such-line");
    EXPECT_FALSE(nowhere.Save());
    EXPECT_NE(Log().find("LEVEL=ERROR] CUnitCtrl::ConfigSaveToXML " + dir.Path() + "/no-such-line/sys/name/05.xml"),
              std::string::npos);
}

TEST_F(UnitConfigXmlTest, MissingOrDamagedFilesLoadNothing)
{
    // This has to come before the cases below, which create the file. SetUp makes only the
    // folders.
    CUnitConfigXml missing(kLine, kAddress, unitPath);
    EXPECT_FALSE(missing.Load());
    EXPECT_NE(Log().find("LEVEL=ERROR] CUnitCtrl::ConfigLoadFromXML XML File not exist error!\r\n"),
              std::string::npos);

    const std::string good = Wrap(Channel("0", "/db/x.vqb", "3_5_1"));
    const struct {
        const char* name;
        // A std::string and not a C string, because one case holds a NUL in the middle that would
        // otherwise end the text. The "too long" case is a good file followed by 2 MiB of spaces,
        // so its size alone gets it refused.
        std::string text;
        const char* line;
    } cases[] = {
        {"empty", "", "XML File LoadFile error!"},
        {"cut short", good.substr(0, good.size() / 2), "XML File LoadFile error!"},
        {"not XML", "\x01\x02 binary garbage <<<", "XML File LoadFile error!"},
        {"NUL inside", good.substr(0, 60) + std::string(1, '\0') + good.substr(60), "XML File LoadFile error!"},
        {"too long", good + std::string(2 << 20, ' '), "XML File LoadFile error!"},
        {"no root", "<?xml version=\"1.0\"?>\n<other><config version=\"1\"/></other>", "FirstChild(root) error!"},
        {"no config", "<root><settings version=\"1\"/></root>", "FirstChild(config) error!"},
    };
    // The last two cases are well-formed XML that lacks an expected element, and each has its own
    // log line. The cases before them are all reported as a failed load of the file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        const CUnitConfigXml config = Loaded(c.text, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(config.GetChannel(0).loaded);
        EXPECT_NE(Log().find(std::string("LEVEL=ERROR] CUnitCtrl::ConfigLoadFromXML ") + c.line + "\r\n"),
                  std::string::npos);
    }
}

// A damaged file whose text ends in the first byte of a multibyte
// character: the parser never reads past the file nor across the quote that
// closes a value.
TEST_F(UnitConfigXmlTest, ALeadByteAtTheEndOfATextIsReadAsOneByte)
{
    // 0xF0 opens a four-byte UTF-8 character. Taking four bytes here would swallow the closing
    // quote and the two characters after it, and the value would run on into the table element. In
    // the GB2312 case below, 0xB5 opens a two-byte character and would swallow the quote alone.
    const std::string twoChannels = Channel("0", "/db/x.vqb\xF0", "3_5_1") + Channel("1", "/db/y.vqb", "3_5_2");
    const struct {
        const char* name;
        std::string text;
        // Expected both as the result of Load and as the loaded flag of channel 1, the undamaged
        // neighbour.
        bool loaded;
    } cases[] = {
        {"ending a value", Wrap(twoChannels), true},
        {"ending a value, GB2312", "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<root><config version=\"1\">" +
                                        Channel("0", "/db/x.vqb\xB5", "3_5_1") + Channel("1", "/db/y.vqb", "3_5_2") +
                                        "</config>\n</root>",
         true},
        {"file ending in a text", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config version=\"1\">ab\xE6", false},
        {"file ending in a value", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config version=\"1\xC3", false},
        {"file ending in a comment", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><!-- \xF0", false},
        {"file ending in a name", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><config\xF4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so the check passes only if the load really
        // set it.
        bool ok = !c.loaded;
        const CUnitConfigXml config = Loaded(c.text, &ok);
        EXPECT_EQ(c.loaded, ok);
        // The damaged value is no database file; the next channel is read as written.
        EXPECT_FALSE(config.GetChannel(0).loaded);
        EXPECT_EQ(c.loaded, config.GetChannel(1).loaded);
        if (c.loaded) {
            EXPECT_EQ(L"/db/y.vqb", config.GetChannel(1).dbPath);
        }
    }
}

// A true result from Load says that the file was read and its config found, not that any channel
// was taken. Callers have to look at each channel's loaded flag.
TEST_F(UnitConfigXmlTest, OtherVersionsLoadNothingButCountAsLoaded)
{
    for (const char* version : {"2", "0", "one"}) {
        SCOPED_TRACE(version);
        bool ok = false;
        const CUnitConfigXml config =
            Loaded("<root><config version=\"" + std::string(version) + "\">" + Channel("0", "/db/x.vqb", "3_5_1") +
                       "</config></root>",
                   &ok);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(config.GetChannel(0).loaded);
    }
    // A config without a version attribute is treated like one of another version.
    bool ok = false;
    EXPECT_FALSE(Loaded("<root><config>" + Channel("0", "/db/x.vqb", "3_5_1") + "</config></root>", &ok)
                     .GetChannel(0)
                     .loaded);
    EXPECT_TRUE(ok);
}

TEST_F(UnitConfigXmlTest, IncompleteOrOutOfRangeChannelEntriesAreSkipped)
{
    // Each entry has one fault. The tables of entries 9, -1 and 2x fit their numbers, so it is the
    // index that gets them skipped. The entries after those lack the channel's name, the dbname,
    // the table or the table's name. The sound channel 7 comes last to show that skipped entries
    // do not end the walk.
    const std::string text = Wrap(
        Channel("9", "/db/x.vqb", "3_5_10") + Channel("-1", "/db/x.vqb", "3_5_0") + Channel("2x", "/db/x.vqb", "3_5_3") +
        "<channel><dbname name=\"/db/x.vqb\"><table name=\"3_5_4\"/></dbname></channel>" +
        "<channel name=\"4\"><table name=\"3_5_5\"/></channel>" +
        "<channel name=\"5\"><dbname name=\"/db/x.vqb\"/></channel>" +
        "<channel name=\"6\"><dbname name=\"/db/x.vqb\"><table/></dbname></channel>" +
        "<other name=\"1\"><dbname name=\"/db/y.vqb\"><table name=\"3_5_2\"/></dbname></other>" +
        Channel("7", "/db/z.vqb", "3_5_8"));
    bool ok = false;
    const CUnitConfigXml config = Loaded(text, &ok);
    EXPECT_TRUE(ok);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(config.GetChannel(k).loaded, k == 1) << k;
    // Every element after the first channel is walked, whatever its name.
    EXPECT_EQ(config.GetChannel(1).dbPath, L"/db/y.vqb");
    EXPECT_TRUE(config.GetChannel(7).loaded);
    EXPECT_EQ(config.GetChannel(7).dbPath, L"/db/z.vqb");
}

TEST_F(UnitConfigXmlTest, OnlyTheChannelsOwnTableNameIsTaken)
{
    const struct {
        const char* table;
        bool taken;
    } cases[] = {
        {"3_5_1", true},  // line 3, address 4 + 1, channel 0 + 1
        {"", true},       // no database test ran
        {"3_5_2", false}, // the neighbour's table
        {"1_1_1", false},
        {"3_5_1; DROP TABLE HV_IndexFile", false},
        {"HV_IndexFile", false},
    };
    // The path is acceptable in each case, so the table name alone decides. It has to be empty or
    // exactly the channel's own name; otherwise the whole entry is dropped and the table stays
    // empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const CUnitConfigXml config = Loaded(Wrap(Channel("0", "/db/x.vqb", c.table)));
        EXPECT_EQ(config.GetChannel(0).loaded, c.taken);
        EXPECT_EQ(config.GetChannel(0).table, c.taken ? c.table : "");
    }
    EXPECT_NE(Log().find("LEVEL=WARN] CUnitCtrl::ConfigLoadFromXML Unit=5,Chl=1 foreign table 3_5_2 ignored!\r\n"),
              std::string::npos);
}

TEST_F(UnitConfigXmlTest, OnlyDatabaseFilesOfTheStationAreTaken)
{
    // Taken are an empty path, an absolute path to a .vqb file with the extension in either case,
    // and a bare file name such as abc.mdb. Refused are other files, relative paths with a folder,
    // paths with "." or ".." parts, a name that is only an extension, a trailing slash and a
    // control character.
    const struct {
        const char* path;
        bool taken;
    } cases[] = {
        {"", true},
        {"/home/station/_COM3/data/LiIon_20240305_140709.vqb", true},
        {"/媒体/数据库/x.VQB", true},
        {"abc.mdb", true},
        {"/etc/passwd", false},
        {"/home/station/.bashrc", false},
        {"/db/../../etc/x.vqb", false},
        {"/db/./x.vqb", false},
        {"db/x.vqb", false},
        {"../x.vqb", false},
        {"/db/.vqb", false},
        {"/db/x.vqb/", false},
        {"/db/x&#10;.vqb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // 3_5_1 is the right table for channel 0, so a refusal here comes from the path. The
        // parser turns the &#10; of the last case into a line feed before the path is judged.
        const CUnitConfigXml config = Loaded(Wrap(Channel("0", c.path, "3_5_1")));
        EXPECT_EQ(config.GetChannel(0).loaded, c.taken);
    }
    EXPECT_NE(Log().find("LEVEL=WARN] CUnitCtrl::ConfigLoadFromXML Unit=5,Chl=1 foreign database file /etc/passwd "
                         "ignored!\r\n"),
              std::string::npos);
}

TEST_F(UnitConfigXmlTest, FilesDeclaringGb2312HoldGbkValuesThatAreConverted)
{
    // The path goes into the file as GBK bytes and must come out as the same characters, converted
    // because of the encoding the file declares.
    const std::string gbkPath = GbkText::Utf8ToGbk("/数据/电池.vqb");
    const std::string text = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<root><config version=\"1\">\r\n" +
                             Channel("2", gbkPath, "3_5_3") + "</config>\r\n</root>\r\n";
    const CUnitConfigXml config = Loaded(text);
    ASSERT_TRUE(config.GetChannel(2).loaded);
    EXPECT_EQ(config.GetChannel(2).dbPath, L"/数据/电池.vqb");
}

TEST_F(UnitConfigXmlTest, ALoadLeavesChannelsTheFileDoesNotName)
{
    CUnitConfigXml config(kLine, kAddress, unitPath);
    config.SetChannel(1, L"/db/kept.vqb", "3_5_2");
    WriteWholeFile(FilePath(), Wrap(Channel("0", "/db/x.vqb", "3_5_1")));
    ASSERT_TRUE(config.Load());
    // The loaded flag tells whether the file gave the channel, not whether it has names: channel 1
    // keeps the path set before the load, yet its flag is false. Code that copies names out of a
    // loaded object has to check the flag first.
    EXPECT_FALSE(config.GetChannel(1).loaded);
    EXPECT_EQ(config.GetChannel(1).dbPath, L"/db/kept.vqb");
    EXPECT_TRUE(config.GetChannel(0).loaded);
}

} // namespace
