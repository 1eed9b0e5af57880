/*
 * Checks the marker left by an unclean run and the log written between start and finish, each test
 * in its own temporary application folder. The folder setting and the log instance are
 * process-wide, so the fixture points them at that folder before a test and releases them after
 * it. The start tests note the log's name while the run is open and read the file only after
 * Finish.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"
#include "window/NormalCloseMarker.h"
#include "window/StartupSequence.h"

namespace {

class StartupSequenceTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppFolder(m_Dir.Path()); }
    void TearDown() override
    {
        // Runs before m_Dir is destroyed, so the log is closed while its folder still exists.
        CLogFile::Instance().Close();
        AppPaths::SetAppFolder(std::string());
    }
    TempDir m_Dir;
};

TEST_F(StartupSequenceTest, MarkerIsMadeWhenAbsentAndKeptWhenFound)
{
    const std::string marker = m_Dir / "SystemNormalClose.vok";
    // Check reports whether the marker was there before the call and creates it if not: false
    // first, true the second time.
    EXPECT_FALSE(NormalCloseMarker::Check(m_Dir.Path()));
    EXPECT_TRUE(FileExists(marker));
    // A run that ended without its orderly close left it: it stays.
    EXPECT_TRUE(NormalCloseMarker::Check(m_Dir.Path()));
    EXPECT_TRUE(FileExists(marker));
    NormalCloseMarker::Remove(m_Dir.Path());
    EXPECT_FALSE(FileExists(marker));
}

TEST_F(StartupSequenceTest, StartWritesBannerAndTitleFirstAndExitBannerLast)
{
    CStartupSequence startup;
    ASSERT_TRUE(startup.Start());
    EXPECT_FALSE(startup.PreviousRunUnclean());
    EXPECT_TRUE(FileExists(m_Dir / "SystemNormalClose.vok"));
    const std::string logName = CLogFile::Instance().CurrentFileName();
    startup.Finish();

    const std::string log = ReadWholeFile(logName);
    const size_t banner = log.find("LEVEL=HIT] ---------------- VA5.3 Start up！---------------------------\r\n");
    const size_t title = log.find("LEVEL=HIT] 电池测试仪控制系统\r\n");
    const size_t exit = log.find("---------------- VA5.3 Exit！-----------------------------\r\n\r\n");
    ASSERT_NE(banner, std::string::npos) << log;
    // The match begins at LEVEL, 21 characters after its line's opening bracket: with the first
    // bracket at 0, banner must be 21.
    EXPECT_EQ(banner, log.find('[') + 21) << "the banner is the first line";
    ASSERT_NE(title, std::string::npos) << log;
    EXPECT_LT(banner, title);
    EXPECT_EQ(log.find('\n', banner) + 1, log.find('[', banner + 1)) << "the title is the second line";
    ASSERT_NE(exit, std::string::npos);
    EXPECT_GT(exit, title);
}

TEST_F(StartupSequenceTest, ARefusedPriorityRaiseIsAWarningAndTheStartGoesOn)
{
    CStartupSequence startup;
    ASSERT_TRUE(startup.Start());
    const std::string logName = CLogFile::Instance().CurrentFileName();
    startup.Finish();
    const std::string log = ReadWholeFile(logName);
    const bool raised = getpriority(PRIO_PROCESS, 0) == CStartupSequence::kHighNice;
    // Passes with or without the right to raise priority: the warning must be missing exactly when
    // the nice value reached kHighNice.
    EXPECT_EQ(log.find("LEVEL=WARN] CStartupSequence::RaisePriority") == std::string::npos, raised) << log;
    // What this test raised stays with this thread only.
}

} // namespace
