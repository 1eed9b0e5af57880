// The status writer: saves leave the caller's thread, a unit is written at
// most once per interval unless a save is urgent, and nothing posted is lost
// by a flush, a unit going or the writer's end.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/TempDir.h"
#include "engine/StatusWriter.h"
#include "engine/UnitStatusSlot.h"

namespace {

using namespace std::chrono_literals;

class StatusWriterTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "sys/status");
        m_slot = std::make_shared<CUnitStatusSlot>(4, m_dir.Path(), "/sys/");
    }

    // Eight records whose step times say which save they came from.
    static void Records(st_ChlStatus* out, u32 save)
    {
        for (int k = 0; k < CUnitStatusSlot::kRecords; ++k) {
            out[k] = st_ChlStatus{};
            out[k].nUnit = 4;
            out[k].nChl = static_cast<u32>(k);
            out[k].nStepTime = save;
        }
    }
    // The step time of the records the files hold now (0: none sound).
    u32 SavedOnDisk()
    {
        CUnitStatusFile file;
        st_ChlStatus records[CUnitStatusSlot::kRecords];
        if (!file.Load(4, m_dir.Path(), "/sys/", records, CUnitStatusSlot::kRecords)) return 0;
        return static_cast<u32>(records[0].nStepTime);
    }
    void Post(u32 save, bool urgent)
    {
        st_ChlStatus records[CUnitStatusSlot::kRecords];
        Records(records, save);
        m_writer.Post(m_slot, records, urgent);
    }

    TempDir m_dir;
    std::shared_ptr<CUnitStatusSlot> m_slot;
    CStatusWriter m_writer;
};

TEST_F(StatusWriterTest, SavesWithinAnIntervalAreWrittenOnceAndTheLastOneIsWhatTheFilesHold)
{
    ASSERT_TRUE(m_writer.Start());
    Post(1, true); // the first save of a unit goes out at once
    m_writer.Flush();
    EXPECT_EQ(1u, SavedOnDisk());
    const u32 before = m_slot->File().GetSaveCount();
    for (u32 save = 2; save <= 50; ++save) Post(save, false);
    std::this_thread::sleep_for(100ms);
    // Well within the interval nothing more was written...
    EXPECT_EQ(before, m_slot->File().GetSaveCount());
    // ...and a flush writes the last save once.
    m_writer.Flush();
    EXPECT_EQ(before + 1, m_slot->File().GetSaveCount());
    EXPECT_EQ(50u, SavedOnDisk());
}

TEST_F(StatusWriterTest, AnUrgentSaveDoesNotWaitForTheInterval)
{
    ASSERT_TRUE(m_writer.Start());
    Post(1, true);
    m_writer.Flush();
    Post(2, false);
    Post(3, true);
    const auto posted = std::chrono::steady_clock::now();
    while (SavedOnDisk() != 3 && std::chrono::steady_clock::now() - posted < 10s) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(3u, SavedOnDisk());
}

TEST_F(StatusWriterTest, AWaitingSaveIsWrittenWhenTheUnitGoesOrTheWriterEnds)
{
    ASSERT_TRUE(m_writer.Start());
    Post(1, true);
    m_writer.Flush();
    Post(2, false);
    m_writer.Forget(m_slot);
    EXPECT_EQ(2u, SavedOnDisk());
    Post(3, false);
    m_writer.Stop();
    EXPECT_EQ(3u, SavedOnDisk());
    EXPECT_FALSE(m_writer.IsRunning());
}

} // namespace
