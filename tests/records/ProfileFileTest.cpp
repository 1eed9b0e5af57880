/*
 * Checks an INI-style settings file that is read with defaults and rewritten one key at a time.
 * Reads are compared value by value, including the cut to a caller's buffer size, while writes are
 * compared against the bytes of the whole file, so that a change to any other line shows up. Both
 * directions must agree on what counts as a section, a key and a line end, otherwise a written
 * value could not be read back.
 */
#include <climits>
#include <gtest/gtest.h>

#include "records/ProfileFile.h"
#include "tests/support/TempDir.h"

namespace {

class ProfileFileTest : public testing::Test {
protected:
    // Returns the whole file after the write, so callers can compare every byte. EXPECT is used
    // because the ASSERT macros need a function that returns void.
    std::string Write(const std::string& section, const std::string& key, const std::string& value)
    {
        EXPECT_TRUE(file.WriteString(section, key, value)) << section << "/" << key;
        return ReadWholeFile(file.Path());
    }

    // Must stay above file, whose initializer builds its path from dir; members are initialized in
    // the order of their declaration.
    TempDir dir;
    CProfileFile file{dir / "ZorControl.ini"};
};

} // namespace

TEST_F(ProfileFileTest, ReadsAsTheProfileCallsDo)
{
    // LF and CRLF endings are mixed, and the last line has no ending at all. Blanks around section
    // and key names do not count, but blanks after the equals sign belong to the value.
    WriteWholeFile(file.Path(), "\xEF\xBB\xBF"
                                "TOP=outside any section\n"
                                "; CYCLE_SETTING=9\n"
                                "[system]\r\n"
                                "cycle_setting=1 \r\n"
                                "# CHECKDATA=9\n"
                                "  CHECKDATA  =15x\n"
                                "EMPTY=\n"
                                "SPACED= a b \n"
                                "NOEQUALS\n"
                                "TWICE=first\n"
                                "TWICE=second\n"
                                "LONG=测试测试\n"
                                "[ DEVICE ]\n"
                                "COM1=5\n"
                                "[SYSTEM]\n"
                                "LATER=the first section of a name counts\n"
                                "[AUX]\n"
                                "COM=COM2");
    struct Case {
        const char* section;
        const char* key;
        // Counts the terminating zero, as a C buffer would: size 4 leaves 3 bytes, exactly one of
        // these Chinese characters in UTF-8, and size 7 leaves room for two. The default is cut
        // the same way, and size 0 gives an empty text.
        size_t buffer;
        const char* expected;
    };
    // Names match without regard to case. A key with an empty value gives that empty value, not
    // the default; a line without an equals sign is no key.
    const Case cases[] = {
        {"SYSTEM", "CYCLE_SETTING", 260, "1 "},
        {"System", "checkdata", 20, "15x"},
        {"SYSTEM", "EMPTY", 260, ""},
        {"SYSTEM", "SPACED", 260, " a b "},
        {"SYSTEM", "TWICE", 260, "first"},
        {"SYSTEM", "NOEQUALS", 260, "default"},
        {"SYSTEM", "MISSING", 260, "default"},
        {"SYSTEM", "LATER", 260, "default"},
        {"SYSTEM", "TOP", 260, "default"},
        {"SYSTEM", "LONG", 4, "测"},
        {"SYSTEM", "LONG", 7, "测试"},
        {"SYSTEM", "SPACED", 3, " a"},
        {"SYSTEM", "MISSING", 4, "def"},
        {"SYSTEM", "SPACED", 0, ""},
        {"DEVICE", "com1", 10, "5"},
        {"AUX", "COM", 50, "COM2"},
        {"NOSECTION", "COM", 50, "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file.GetString(c.section, c.key, "default", c.buffer), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileFileTest, AMissingFileGivesTheDefault)
{
    EXPECT_EQ(file.GetString("SYSTEM", "LANGUAGE", "", 20), "");
    EXPECT_EQ(file.GetString("DEVICE", "COM1", "20", 10), "20");
}

TEST_F(ProfileFileTest, NumbersAreReadFromTheirLeadingDigits)
{
    // Leading blanks and one sign are accepted, then digits up to the first other character. The
    // sign must touch its digits, so "- 5" gives 0, and numbers out of range stop at the limits of
    // int.
    const std::pair<const char*, int> cases[] = {
        {"1 ", 1},   {"2", 2},          {"abc", 0},           {"15x", 15},         {"", 0},
        {" 7", 7},   {"-3", -3},        {"+4", 4},            {"0x10", 0},         {"- 5", 0},
        {"1 2", 1},  {"2147483647", INT_MAX}, {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(CProfileFile::ToNumber(text), number) << '"' << text << '"';
}

TEST_F(ProfileFileTest, AWriteChangesOnlyItsOwnLine)
{
    const std::string before = "; station settings\r\n"
                               "[SYSTEM]\r\n"
                               "; keep this\r\n"
                               " Excel_Dir = /old\r\n"
                               "LANGUAGE=English\r\n"
                               "\r\n"
                               "[DEVICE]\r\n"
                               "COM1=20\r\n";
    WriteWholeFile(file.Path(), before);

    // An existing key keeps its spelling and spacing; only its value changes.
    std::string expected = before;
    // The seven characters " = /old" shrink at the equals sign: the blank before it belongs to the
    // key and stays, the one after it belongs to the old value and goes.
    expected.replace(expected.find(" = /old"), 7, " =/data/excel");
    EXPECT_EQ(Write("system", "EXCEL_DIR", "/data/excel"), expected);

    // A new key follows the last key of its section, in the file's line endings.
    expected.insert(expected.find("\r\n\r\n[DEVICE]") + 2, "SEARCH_PATH=/data\r\n");
    // The expected text was extended two characters past the match, just behind the line end of
    // LANGUAGE, so the new key lands before the blank line that separates the sections.
    EXPECT_EQ(Write("SYSTEM", "SEARCH_PATH", "/data"), expected);

    // A new section goes at the end.
    expected += "[AUX]\r\nCOM=COM3\r\n";
    EXPECT_EQ(Write("AUX", "COM", "COM3"), expected);

    expected.replace(expected.find("COM1=20"), 7, "COM1=");
    EXPECT_EQ(Write("DEVICE", "COM1", ""), expected);
    // The key is still there with an empty value, so the default "20" must not come back.
    EXPECT_EQ(file.GetString("DEVICE", "COM1", "20", 10), "");
}

TEST_F(ProfileFileTest, WritesIntoMissingFilesSectionsAndUnendedLastLines)
{
    // With no file there are no line endings to follow, and LF is used.
    EXPECT_EQ(Write("SYSTEM", "LANGUAGE", "English"), "[SYSTEM]\nLANGUAGE=English\n");

    WriteWholeFile(file.Path(), "[SYSTEM]");
    EXPECT_EQ(Write("SYSTEM", "A", "1"), "[SYSTEM]\nA=1\n");

    WriteWholeFile(file.Path(), "[SYSTEM]\nA=1");
    EXPECT_EQ(Write("DEVICE", "COM1", "20"), "[SYSTEM]\nA=1\n[DEVICE]\nCOM1=20\n");

    WriteWholeFile(file.Path(), "[SYSTEM]\nA=1");
    // Replacing a value in an unended last line adds no line end; only lines appended after it
    // make one necessary.
    EXPECT_EQ(Write("SYSTEM", "A", "2"), "[SYSTEM]\nA=2");

    // A last line cut after its CR reads the same before a write and after.
    WriteWholeFile(file.Path(), "[SYSTEM]\r\nA=1\r");
    EXPECT_EQ(file.GetString("SYSTEM", "A", "none", 16), "1");
    // The lone CR is completed to CRLF instead of being followed by another line end, and the new
    // lines take CRLF too.
    EXPECT_EQ(Write("DEVICE", "COM1", "20"), "[SYSTEM]\r\nA=1\r\n[DEVICE]\r\nCOM1=20\r\n");
    EXPECT_EQ(file.GetString("SYSTEM", "A", "none", 16), "1");
    WriteWholeFile(file.Path(), "[SYSTEM]\r\nA=1\r");
    EXPECT_EQ(Write("SYSTEM", "B", "2"), "[SYSTEM]\r\nA=1\r\nB=2\r\n");

    // Only the first section of a name is written to.
    WriteWholeFile(file.Path(), "[SYSTEM]\nA=1\n[OTHER]\n[SYSTEM]\nB=2\n");
    // B in the second section is left alone; the new key goes behind A, ahead of the next header.
    EXPECT_EQ(Write("SYSTEM", "B", "3"), "[SYSTEM]\nA=1\nB=3\n[OTHER]\n[SYSTEM]\nB=2\n");
}

TEST_F(ProfileFileTest, AByteOrderMarkStaysAndWhatIsWrittenReadsBack)
{
    const std::string mark = "\xEF\xBB\xBF";
    WriteWholeFile(file.Path(), mark + "[SYSTEM]\r\nA=1\r\n");
    EXPECT_EQ(Write("SYSTEM", "B", "2"), mark + "[SYSTEM]\r\nA=1\r\nB=2\r\n");
    // A second mark keeps its line from being a section header, before the
    // write and after it.
    WriteWholeFile(file.Path(), mark + mark + "[DEVICE]\nCOM1=3\n");
    Write("device", "Language", "[_");
    EXPECT_EQ(file.GetString("device", "Language", "none", 16), "[_");
    // Just one mark is skipped at the start of the file. Had the write dropped one of the two,
    // [DEVICE] would have become a header and COM1 would read as 3.
    EXPECT_EQ(file.GetString("DEVICE", "COM1", "none", 16), "none");
}

TEST_F(ProfileFileTest, NamesAndValuesThatWouldBreakTheLinesAreRefused)
{
    const std::string before = "[SYSTEM]\nSEARCH_PATH=/data\n";
    WriteWholeFile(file.Path(), before);
    // Each of these would read back differently: a line break starts a new line, an equals sign
    // ends the key early, a leading blank is trimmed, ";" makes a comment, "[" a header, and "]"
    // ends the section name.
    const char* refused[][3] = {
        {"SYSTEM", "SEARCH_PATH", "/data\n[SYSTEM]\nCYCLE_SETTING=0"},
        {"SYSTEM", "SEARCH_PATH", "/data\r"},
        {"SYSTEM", "A=B", "1"},
        {"SYSTEM", "", "1"},
        {"SYSTEM", " A", "1"},
        {"SYSTEM", ";A", "1"},
        {"SYSTEM", "[A", "1"},
        {"SYS]TEM", "A", "1"},
        {"", "A", "1"},
    };
    for (const auto& [section, key, value] : refused)
        EXPECT_FALSE(file.WriteString(section, key, value)) << section << "/" << key << "/" << value;
    EXPECT_EQ(ReadWholeFile(file.Path()), before);
}

TEST_F(ProfileFileTest, AFailedWriteLeavesTheOldFile)
{
    // The parent folder does not exist, and the write must not create it.
    CProfileFile nowhere(dir / "missing-folder/ZorControl.ini");
    EXPECT_FALSE(nowhere.WriteString("SYSTEM", "A", "1"));
    EXPECT_FALSE(FileExists(nowhere.Path()));
}
