// The records a line's read step holds until its next request has left:
// they reach the channel's files in their order, and whatever else touches
// the channel's files, on any thread, first writes them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RecordedUnitFixture.h"
#include "engine/RecordBatch.h"
#include "engine/TestMove.h"
#include "engine/UnitCtrl.h"
#include "records/UnitStatusFile.h"
#include "records/VqaRecords.h"

namespace {

class RecordBatchTest : public RecordedUnitFixture {
protected:
    // A test running on channel 0 whose files hold its start record.
    void StartTest()
    {
        StartChargeOnChannel0();
        m_path = chl->GetVqaFileName();
        m_bak = CChannelDataRecorder::BakPath(*chl);
    }

    // An event record the recorder only writes; its index tells it apart.
    static st_VqaData Event(u32 index)
    {
        st_VqaData r;
        std::memset(&r, 0, sizeof(r));
        r.byKind = 1;
        r.nRecordIndex = index;
        return r;
    }

    // The indexes of the records after the header part (the start record's
    // first), of the data file or the backup.
    std::vector<u32> Indexes(const std::string& path) const
    {
        const std::string all = ReadWholeFile(path);
        std::vector<u32> out;
        for (size_t at = m_head; at + sizeof(st_VqaData) <= all.size(); at += sizeof(st_VqaData)) {
            st_VqaData r;
            std::memcpy(&r, all.data() + at, sizeof(r));
            out.push_back(u32{r.nRecordIndex});
        }
        return out;
    }
    std::vector<u32> Appended(const std::string& path) const
    {
        std::vector<u32> all = Indexes(path);
        return std::vector<u32>(all.begin() + static_cast<long>(m_before), all.end());
    }
    void NoteFiles()
    {
        const std::string all = ReadWholeFile(m_path);
        u32 offset = 0;
        std::memcpy(&offset, all.data() + offsetof(st_VqaHead, pairs) + 6 * sizeof(st_VqaPair), sizeof(offset));
        m_head = offset;
        m_before = Indexes(m_path).size();
    }
    std::string m_path;
    std::string m_bak;
    size_t m_head = 0;
    size_t m_before = 0;
};

TEST_F(RecordBatchTest, HeldRecordsReachBothFilesInTheirOrderWhenTheBatchWrites)
{
    StartTest();
    NoteFiles();
    {
        CRecordBatch batch;
        ASSERT_EQ(&batch, CRecordBatch::Current());
        for (u32 index : {101u, 102u, 103u}) recorder.AppendEvent(*chl, Event(index));
        EXPECT_EQ(std::vector<u32>{}, Appended(m_path)) << "written before the batch ended";
        batch.Write();
        EXPECT_EQ(nullptr, CRecordBatch::Current());
        EXPECT_EQ((std::vector<u32>{101, 102, 103}), Appended(m_path));
        EXPECT_EQ((std::vector<u32>{101, 102, 103}), Appended(m_bak));
        // Closed: a record now goes at once.
        recorder.AppendEvent(*chl, Event(104));
        EXPECT_EQ((std::vector<u32>{101, 102, 103, 104}), Appended(m_path));
    }
    // A batch that ends without Write writes what it holds.
    {
        CRecordBatch batch;
        recorder.AppendEvent(*chl, Event(105));
    }
    EXPECT_EQ((std::vector<u32>{101, 102, 103, 104, 105}), Appended(m_path));
}

TEST_F(RecordBatchTest, WhateverElseTouchesTheChannelsFilesWritesItsHeldRecordsFirst)
{
    const struct {
        const char* name;
        std::function<void()> touch;
    } cases[] = {
        {"the tick's timed work", [this] { recorder.OnTimer(*chl); }},
        {"a step's end row", [this] { recorder.DbStepEnd(*chl, 0, 0); }},
        {"a copy into the backup folder", [this] { recorder.CopyToBackupFolder(*chl); }},
        {"a reopen of the files", [this] { EXPECT_TRUE(recorder.ReopenDataFiles(*chl)); }},
        {"a move of the test to another channel",
         [this] { EXPECT_EQ(CTestMove::EStep::Done, CTestMove::Move(*unit, 0, *unit, 1)); }},
        {"the unit going", [this] { unit.reset(); }},
    };
    StartTest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteFiles();
        CRecordBatch batch;
        recorder.AppendEvent(*chl, Event(201));
        recorder.AppendEvent(*chl, Event(202));
        c.touch();
        EXPECT_EQ((std::vector<u32>{201, 202}), Appended(m_path));
        EXPECT_EQ((std::vector<u32>{201, 202}), Appended(m_bak));
        if (!unit) continue; // the last case
        // The batch goes on holding the channel's later records.
        recorder.AppendEvent(*chl, Event(203));
        batch.Write();
        EXPECT_EQ((std::vector<u32>{201, 202, 203}), Appended(m_path));
    }
}

TEST_F(RecordBatchTest, OnlyTheThreadThatOpenedTheBatchHoldsItsRecordsAndAnotherThreadsComeAfterThem)
{
    StartTest();
    NoteFiles();
    CRecordBatch batch;
    recorder.AppendEvent(*chl, Event(301));
    // Another thread's record (the operator's jump, say) while the read step
    // still holds one: the held one goes first.
    std::thread other([&] {
        EXPECT_EQ(nullptr, CRecordBatch::Current());
        recorder.AppendEvent(*chl, Event(302));
    });
    other.join();
    EXPECT_EQ((std::vector<u32>{301, 302}), Appended(m_path));
    // A batch opened inside another holds nothing of its own.
    {
        CRecordBatch inner;
        EXPECT_EQ(&batch, CRecordBatch::Current());
        recorder.AppendEvent(*chl, Event(303));
    }
    EXPECT_EQ((std::vector<u32>{301, 302}), Appended(m_path));
    batch.Write();
    EXPECT_EQ((std::vector<u32>{301, 302, 303}), Appended(m_path));
}

// A status saved on another thread (an operator's command on another channel
// of the unit) while a read step holds a record keeps the channel's record of
// the last save: the held record's index must not reach the status before it
// reaches the data file. The read step's own save after it does.
TEST_F(RecordBatchTest, AStatusSavedWhileAChannelsRecordsAreHeldKeepsItsLastSavedRecord)
{
    StartTest();
    unit->SaveStatus();
    const u32 written = chl->GetRecordIndex();
    auto savedIndex = [this] {
        st_ChlStatus records[CUnitCtrl::kChannels];
        CUnitStatusFile file;
        EXPECT_TRUE(file.Load(unit->GetAddress(), unit->GetUnitPath(), "/sys/", records, CUnitCtrl::kChannels));
        return records[0].nRecordIndex;
    };
    ASSERT_EQ(written, savedIndex());

    CRecordBatch batch;
    // The step's first sample: its first record is held.
    st_UnitSample sample;
    sample.byLayout = 38;
    sample.byWorkMask = 0x80;
    unit->UpdateSample(sample);
    ASSERT_EQ(written + 1, chl->GetRecordIndex());
    std::thread([this] { unit->SaveStatus(); }).join();
    EXPECT_EQ(written, savedIndex());

    batch.Write();
    EXPECT_EQ(written + 1, savedIndex());
}

} // namespace
