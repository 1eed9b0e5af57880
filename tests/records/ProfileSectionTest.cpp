// A whole settings section: the serial port map of the station.
#include <gtest/gtest.h>

#include "records/AppPaths.h"
#include "records/ProfileFile.h"
#include "records/ZorAppModule.h"
#include "tests/support/TempDir.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Keys keep their spelling and lose the blanks around them, while a value keeps its leading blank.
TEST(ProfileSectionTest, KeysInFileOrderFirstSectionAndFirstKeyCount)
{
    TempDir dir;
    CProfileFile file(dir / "ZorControl.ini");
    EXPECT_EQ(file.GetSection("PORTS"), Entries{});
    WriteWholeFile(file.Path(), "[SYSTEM]\nCOM9=/dev/not-this\n"
                                "[ports]\r\n"
                                " COM5 = /dev/pts/3\r\n"
                                "; COM6=/dev/commented\n"
                                "# COM7=/dev/commented\n"
                                "no equals sign\n"
                                "=/dev/no-key\n"
                                "com2=/dev/ttyUSB0\n"
                                "COM5=/dev/second-line-of-a-key\n"
                                "COM3=\n"
                                "[PORTS]\nCOM4=/dev/second-section\n");
    // COM3 stays in the list with its empty value, but lines without a key or an equals sign are
    // left out. The second COM5 line is dropped rather than replacing the first.
    EXPECT_EQ(file.GetSection("PORTS"),
              (Entries{{"COM5", " /dev/pts/3"}, {"com2", "/dev/ttyUSB0"}, {"COM3", ""}}));
    EXPECT_EQ(file.GetSection("AUX"), Entries{});
}

TEST(ProfileSectionTest, ModuleReadsThePortMapOfTheApplicationFolder)
{
    TempDir dir;
    const std::string saved = AppPaths::AppFolder();
    // The application folder is a process-wide setting, so the old one is saved above and put back
    // at the end for the tests that follow.
    AppPaths::SetAppFolder(dir.Path());
    WriteWholeFile(dir / "ZorControl.ini", "[PORTS]\nCOM61=/dev/pts/7\n[DEVICE]\nCOM61=8\n");
    // The COM61 entry under [DEVICE] must not mix with the port map.
    EXPECT_EQ(_Module.GetPortMap(), (Entries{{"COM61", "/dev/pts/7"}}));
    AppPaths::SetAppFolder(saved);
}

} // namespace
