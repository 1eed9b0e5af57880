/*
 * Checks that a line's folder tree is made whole, can be made again without losing files, and is
 * refused for names that are not one plain folder name. The fixture points the application folder
 * at a non-ASCII name below a temporary one. The tests then let CLineDataDirs work there and look
 * at the result on disk. The earlier application folder is put back when the fixture is destroyed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/LineDataDirs.h"
#include "engine/OneDevice.h"
#include "engine/UnitConfigXml.h"
#include "records/AppPaths.h"
#include "records/StepFile.h"
#include "records/UnitFile.h"
#include "tests/support/TempDir.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class LineDataDirsTest : public testing::Test {
protected:
    // The member initialisers run before this body, so m_saved already holds the earlier folder.
    LineDataDirsTest() { AppPaths::SetAppFolder(m_app / "电池站"); }
    ~LineDataDirsTest() override { AppPaths::SetAppFolder(m_saved); }

    std::string Line(const std::string& port) const { return m_app.Path() + "/电池站/_" + port; }

    void ExpectTree(const std::string& line)
    {
        for (const char* sub : {"", "/data", "/sys", "/sys/status", "/sys/steps", "/sys/name", "/sys/finish", "/sys/bak"})
            EXPECT_TRUE(IsFolder(line + sub)) << line + sub;
    }

private:
    TempDir m_app;
    std::string m_saved = AppPaths::AppFolder();
};

TEST_F(LineDataDirsTest, TheLinesTreeHoldsWhatTheUnitsFilesNeed)
{
    ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM3"));
    const std::string line = CLineDataDirs::LineFolder("COM3");
    EXPECT_EQ(line, Line("COM3"));
    ExpectTree(line);

    // Every file a unit of the line keeps lands in a folder of the tree.
    CUnitFile names;
    names.SetUnitPath(line);
    names.SetUnitAddress(0);
    EXPECT_TRUE(IsFolder(names.GetDataFolder()));
    EXPECT_TRUE(names.SaveUnitDataFileName());
    CUnitConfigXml config(3, 0, line);
    EXPECT_TRUE(config.Save());
    const std::string step = CStepFile::StepFilePath(line, 0, 0);
    // The step file itself is not written here, so only its folder part is tested.
    EXPECT_TRUE(IsFolder(step.substr(0, step.rfind('/'))));
}

TEST_F(LineDataDirsTest, MakingItAgainKeepsWhatItHolds)
{
    ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM4"));
    WriteWholeFile(Line("COM4") + "/sys/name/01.nam", "kept");
    // rmdir removes only an empty folder, so the second call meets a tree with one gap and one
    // file to keep.
    ASSERT_TRUE(::rmdir((Line("COM4") + "/sys/finish").c_str()) == 0);

    EXPECT_TRUE(CLineDataDirs::CreateDataDirs("COM4"));
    ExpectTree(Line("COM4"));
    EXPECT_EQ(ReadWholeFile(Line("COM4") + "/sys/name/01.nam"), "kept");
}

TEST_F(LineDataDirsTest, ALineWhosePortDidNotOpenGetsItsTreeToo)
{
    COneDevice line("COM250");
    // The mapped path does not exist, so Connect must fail while the port name still names the
    // tree.
    CSerialsPolicy::MapPort("COM250", Line("COM250") + "-no-such-device");
    ASSERT_FALSE(line.Connect("COM250", 9600));
    EXPECT_TRUE(CLineDataDirs::CreateDataDirs(line.GetPortName()));
    ExpectTree(Line("COM250"));
}

TEST_F(LineDataDirsTest, ABlockedFolderIsReportedAndTheOthersAreStillMade)
{
    ASSERT_TRUE(AppPaths::MakeFolders(Line("COM5")));
    // A plain file holds the name, so this folder cannot be made.
    WriteWholeFile(Line("COM5") + "/data", "a file where a folder belongs");
    EXPECT_FALSE(CLineDataDirs::CreateDataDirs("COM5"));
    EXPECT_TRUE(IsFolder(Line("COM5") + "/sys/bak"));
    EXPECT_TRUE(IsFolder(Line("COM5") + "/sys/status"));
}

TEST_F(LineDataDirsTest, APortNameIsOneFolderName)
{
    for (const char* port : {"", ".", "..", "../COM1", "/dev/ttyS0", "COM1/x"}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(CLineDataDirs::LineFolder(port), "");
        EXPECT_FALSE(CLineDataDirs::CreateDataDirs(port));
    }
    // An empty port would leave just the "_" prefix as the folder name.
    EXPECT_FALSE(IsFolder(Line("")));
    // An FTDI line is named by its location id.
    EXPECT_TRUE(CLineDataDirs::CreateDataDirs("12345"));
    ExpectTree(Line("12345"));
}

} // namespace
