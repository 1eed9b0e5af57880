// A channel's copies to the operator's folders and the export of its data
// file to a workbook, with the real data files; the test moves the clock,
// feeds samples and ticks by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>

#include "RecordedUnitFixture.h"
#include "engine/Channel.h"
#include "engine/ChannelBackupOps.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"
#include "records/StepFile.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkbookReadBack.h"

namespace {

// Names starting with a dot are skipped, which also drops "." and "..". A folder that can't be
// opened gives an empty set, the same as an empty folder.
std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') out.insert(e->d_name);
        ::closedir(dir);
    }
    return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string OwnName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Adds backup operations on the base fixture's recorder and a folder for the copies. Tests fill
// start, call StartProgram and let RunFor move the time; since copies may still be under way
// afterwards, they wait for them before looking into the folder.
class ChannelBackupTest : public RecordedUnitFixture {
protected:
    void SetUp() override
    {
        RecordedUnitFixture::SetUp();
        // CUnitCtrl keeps this pointer outside the fixture object, so TearDown has to clear it
        // before ops is destroyed.
        CUnitCtrl::SetBackupOps(&ops);
        record.bTimeOn = 1;
        // A record every 30 s: runs of 31 s or 30 s in the tests are chosen to pass one such
        // point.
        record.nTime = 30;
        start.SetBatchNo("B7");
    }
    void TearDown() override
    {
        // Waiting comes first, as a copy still running would use the recorder and the folder that
        // are about to go away.
        ops.WaitForCopies();
        CUnitCtrl::SetBackupOps(nullptr);
        RecordedUnitFixture::TearDown();
    }

    // A sample and a tick of the line every second of the clock.
    void RunFor(int seconds, i16 curCode = 8064)
    {
        // The clock moves before the sample, so a program started at 10:00:00 gets its first
        // sample at 10:00:01, and 31 rounds end at 10:00:31.
        for (int i = 0; i < seconds; ++i) {
            Advance(1);
            Sample(curCode);
            unit->OnTick(true);
        }
    }
    // Clone hands over protect, record and start as they are now, so a test sets their fields
    // before this call. A failed ASSERT here leaves only this helper, not the calling test.
    void StartProgram(const CStepList& steps, int k = 0)
    {
        // The name has to be made first, because Start below takes both the file name and the
        // start time from it.
        ASSERT_TRUE(unit->MakeDataFileName(k));
        CChannel* c = unit->GetChannel(k);
        ASSERT_TRUE(c->Clone(steps, protect, record, start));
        c->Start(m_app.Path(), unit->GetDataFileName(k).GetFileName(), unit->GetDataFileName(k).GetStartTime(), L"",
                 "0");
        ASSERT_TRUE(unit->ChannelCanStartup(link, 0, k));
        // The acknowledgement is given by hand, since no real unit answers the startup.
        unit->OnStepAck(k);
    }
    // 2.5 V and, by default, 500 mA on channel 0.
    void Sample(i16 curCode = 8064)
    {
        st_UnitSample s;
        s.byLayout = 38;
        s.byWorkMask = 0x80;
        s.nCurCode[0] = curCode;
        s.nVoltCode[0] = 8064;
        unit->UpdateSample(s);
    }
    // Reads the file from disk, so it shows what has been written out and not what the recorder
    // still holds in memory.
    std::string Data() { return ReadWholeFile(chl->GetVqaFileName()); }
    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }
    std::string StateFolder() const { return m_state.Path(); }

    // Members are destroyed in reverse order, so bakDir goes before ops; this works because
    // TearDown has waited for the copies by then.
    CChannelBackupOps ops{recorder};
    TempDir bakDir;
};

TEST_F(ChannelBackupTest, TheEndCopyIsMadeWhenAllStepsAreComplete)
{
    start.bBakAtFinish = 1;
    start.SetBakDir(bakDir.Path());
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}));
    EXPECT_EQ(bakDir / OwnName(chl->GetVqaFileName()), chl->GetBakSetPath());
    // One second short of the minute, the step must not be left yet; this pins the end to the 60th
    // second.
    RunFor(59);
    ASSERT_FALSE(unit->ChannelNextStep(link, 0, 0));
    RunFor(1);
    // The one-minute step ended: on to the End step.
    ASSERT_TRUE(unit->ChannelNextStep(link, 0, 0));
    ASSERT_TRUE(chl->IsFinished());
    // The end copy is made by the recorder, so its copies are awaited here and not those of ops.
    recorder.WaitForCopies();
    EXPECT_EQ(std::set<std::string>{OwnName(chl->GetVqaFileName())}, FolderEntries(bakDir.Path()));
    EXPECT_TRUE(Data() == ReadWholeFile(bakDir / OwnName(chl->GetVqaFileName()))) << "with the finish event";
}

// A folder alone gives no copy path; the timed or the end copy has to be switched on as well.
TEST_F(ChannelBackupTest, NoCopyPathWithoutTimedOrEndCopies)
{
    EXPECT_EQ("", chl->GetBakSetPath()) << "no test";
    start.SetBakDir(bakDir.Path());
    StartProgram(MakeProgram({RestStep(10)}));
    EXPECT_EQ("", chl->GetBakSetPath());
    start.bBakTimer = 1;
    // Changing the fixture's start does not touch the channel's test; the new flag counts only
    // once Clone has run again.
    ASSERT_TRUE(chl->Clone(MakeProgram({RestStep(10)}), protect, record, start));
    EXPECT_EQ(bakDir / OwnName(chl->GetVqaFileName()), chl->GetBakSetPath());
}

TEST_F(ChannelBackupTest, NewBackupSettingsReachTheStepFileAndTheNextTimedCopy)
{
    StartProgram(MakeProgram({RestStep(10)}));
    // Longer than the one-minute interval set later, so the empty folder shows that no timed copy
    // runs while the flag is off.
    RunFor(70);
    recorder.WaitForCopies();
    EXPECT_TRUE(FolderEntries(bakDir.Path()).empty());

    st_Start settings;
    settings.SetBakDir(bakDir.Path());
    settings.SetBakFileName("cell/7");
    settings.bBakDefaultName = 0;
    settings.bBakTimer = 1;
    settings.nBakInterval = 1;
    settings.bBakAddTime = 0;
    // The block carries a batch number of its own to show that SetBakSetting leaves the running
    // test's B7 alone.
    settings.SetBatchNo("not taken");
    ops.SetBakSetting(*chl, settings);

    CStepList steps;
    st_Protect p;
    st_Record r;
    st_Start s;
    // Read back from the step file, so the check covers what is stored and not only the channel's
    // memory.
    ASSERT_TRUE(recorder.ReadStepFile(*chl, steps, p, r, s));
    EXPECT_EQ(bakDir.Path(), s.GetBakDir());
    // The name is stored as typed. Its slash turns into an underscore only when a path is built,
    // which gives cell_7_B7_01_1.vqa below.
    EXPECT_EQ("cell/7", s.GetBakFileName());
    EXPECT_EQ(0, s.bBakDefaultName);
    EXPECT_EQ(1, s.bBakTimer);
    EXPECT_EQ(1u, s.nBakInterval);
    EXPECT_EQ("B7", s.GetBatchNo()) << "only the backup settings change";

    // An interval of 1 is due within these 60 s. With bBakAddTime at 0 the name has no time stamp.
    RunFor(60);
    recorder.WaitForCopies();
    EXPECT_EQ(std::set<std::string>{"cell_7_B7_01_1.vqa"}, FolderEntries(bakDir.Path()));
}

TEST_F(ChannelBackupTest, BackupSettingsOfAChannelWithoutTestChangeNothing)
{
    st_Start settings;
    settings.bBakTimer = 1;
    ops.SetBakSetting(*chl, settings);
    EXPECT_EQ(nullptr, chl->GetStartRecord());
    // The settings must not create a step file for a channel that has no test.
    EXPECT_FALSE(FileExists(CStepFile::StepFilePath(chl->GetRoot(), 0, 0)));
}

TEST_F(ChannelBackupTest, ACopyAskedForNowNeverReplacesAnEarlierOne)
{
    StartProgram(MakeProgram({RestStep(10)}));
    RunFor(31);
    // Kept for later, as the data file grows before the second copy and the first copy must still
    // equal this content.
    const std::string first = Data();
    ops.BakFile(*chl, bakDir.Path(), true, "");
    // The first copy has to be in place before the second is asked for, or its name would not yet
    // be taken.
    ops.WaitForCopies();
    RunFor(30);
    // The trailing separator makes no difference: it is the same folder, so the own name is taken
    // and the copy gets a time stamp.
    ops.BakFile(*chl, bakDir.Path() + "/", true, "");
    ops.BakFile(*chl, bakDir.Path(), false, "x/../cell");
    ops.WaitForCopies();
    const std::string own = OwnName(chl->GetVqaFileName());
    // Cutting 4 characters removes ".vqa". The runs of 31 s and 30 s from 10:00:00 put the clock
    // at 10:01:01, hence 100101.
    const std::string stamped = own.substr(0, own.size() - 4) + "_20240305_100101.vqa";
    EXPECT_EQ((std::set<std::string>{own, stamped, "x_.._cell_B7_01_1.vqa"}), FolderEntries(bakDir.Path()));
    EXPECT_EQ(first, ReadWholeFile(bakDir / own));
    EXPECT_EQ(Data(), ReadWholeFile(bakDir / stamped));
    EXPECT_NE(std::string::npos, DebugLog().find("CChannel::BakFile(Unit=1,ChlID=1): Bak is OK!"));
}

TEST_F(ChannelBackupTest, AMovedTestTakesOverTheBackupFileAndAppendsToIt)
{
    StartProgram(MakeProgram({RestStep(10)}));
    RunFor(31);
    CChannel* target = unit->GetChannel(1);
    const std::string source = CChannelDataRecorder::BakPath(*chl);
    // Channel index 1 has run no program here; it takes its content from the file of channel 0.
    ASSERT_TRUE(target->CopyChlBakFile(source));
    const std::string taken = ReadWholeFile(CChannelDataRecorder::BakPath(*target));
    EXPECT_EQ(ReadWholeFile(source), taken);
    ASSERT_NE(nullptr, recorder.GetBakFile(*target));
    st_VqaData r{};
    // WriteVqaData returns the bytes written, and one record has 59. The file growing by exactly
    // 59 shows that the record was added behind the taken content and did not overwrite it.
    ASSERT_EQ(59, recorder.GetBakFile(*target)->WriteVqaData(r));
    EXPECT_EQ(taken.size() + 59, ReadWholeFile(CChannelDataRecorder::BakPath(*target)).size());

    // A missing source makes the call fail and leaves a log line, where channel index 1 appears as
    // ChlID=2.
    EXPECT_FALSE(target->CopyChlBakFile(bakDir / "missing.bak"));
    EXPECT_NE(std::string::npos, DebugLog().find("CChannel::CopyChlBakFile(UnitID=1,ChlID=2) CopyFile Error !"));
}

TEST_F(ChannelBackupTest, ExportOfARunningChannelOpensInLibreOffice)
{
    start.SetBakDir(bakDir.Path());
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(10)}));
    // 500 mA for 60 s is 500 * 60 / 3600 = 8.33 mAh, and 4.17 mAh at 30 s, the capacities expected
    // in the detail sheet.
    RunFor(60);
    ASSERT_TRUE(unit->ChannelNextStep(link, 0, 0));
    unit->OnStepAck(0);
    // The rest step is fed a current code of 0, which the sheet shows as 0.00 mA.
    RunFor(30, 0);

    // Only the folder and name come from this block; the batch B7 in the workbook and sheet names
    // comes from the running test.
    st_Start block;
    block.SetBakDir(bakDir.Path());
    block.bBakDefaultName = 1;
    ASSERT_TRUE(ops.Export(*chl, block));
    block.bBakDefaultName = 0;
    block.SetBakFileName("cell/A");
    // The second export goes through the unit, with bit 0 of the mask choosing channel 0. The mask
    // is set on a copy, so block stays unchanged.
    unit->ExportExcel([&] {
        st_Start b = block;
        b.nChlMask = 0x01;
        return b;
    }());
    // The private copies are removed; the folder keeps the step file's copy.
    EXPECT_EQ(std::set<std::string>{"halvik"}, FolderEntries(StateFolder()));

    // The channel goes on recording into its data file.
    const size_t before = Data().size();
    RunFor(30, 0);
    // 30 s more add one record of 59 bytes, so the export has neither closed nor moved the file
    // being recorded.
    EXPECT_EQ(before + 59, Data().size());
    ASSERT_NE(nullptr, recorder.GetDataFile(*chl));

    const std::string own = OwnName(chl->GetVqaFileName());
    // Only the three letters "vqa" are cut, so the dot stays in place for the new extension.
    const std::string workbook = own.substr(0, own.size() - 3) + "xlsx";
    EXPECT_EQ((std::set<std::string>{workbook, "cell_A_B7_01_1.xlsx"}), FolderEntries(bakDir.Path()));

    TempDir work;
    std::map<std::string, std::string> csv;
    ASSERT_TRUE(WorkbookReadBack::ConvertWithLibreOffice(bakDir / workbook, work.Path(), &csv));
    EXPECT_EQ((std::set<std::string>{"Info", "Detail_1_1_B7", "Cycle_1_1_B7"}),
              [&] {
                  std::set<std::string> names;
                  for (const auto& [name, text] : csv) names.insert(name);
                  return names;
              }());
    EXPECT_EQ(",,,化成信息,,,,,\n"
              ",,,文件名,,,,,\n"
              ",,,,,,,,\n"
              "文件名,,,,,,,,\n"
              "设备,通道,电池编号,流程文件,开始时间,结束时间,分选文件,等级,备注\n",
              csv["Info"]);
    // The records at 0 s and 30 s of the charge, its last at 60 s, the rest's
    // first a second later and the one 30 s on; values as the columns'
    // formats show them.
    EXPECT_EQ("状态,跳转,循环,步次,电流(mA),电压(mV),容量(mAH),能量(mWH),相对时间(秒),绝对时间\n"
              "恒流充电,0,1,1,500.00,2500.0,0.00,,0,2024-3-5 10:00:01\n"
              "恒流充电,0,1,1,500.00,2500.0,4.17,,30,2024-3-5 10:00:30\n"
              "恒流充电,0,1,1,500.00,2500.0,8.33,,60,2024-3-5 10:01:00\n"
              "搁置,0,1,2,0.00,2500.0,0.00,,60,2024-3-5 10:01:01\n"
              "搁置,0,1,2,0.00,2500.0,0.00,,90,2024-3-5 10:01:30\n",
              csv["Detail_1_1_B7"]);
    // The cycle sheet holds just its heading row for this program.
    EXPECT_EQ("通道,圈数,充电容量(mAh),放电容量(mAh),循环寿命\n", csv["Cycle_1_1_B7"]);
}

TEST_F(ChannelBackupTest, AnExportNeverReplacesAnEarlierWorkbookOfItsName)
{
    // The events are compared by their full text, so the message table has to be loaded before any
    // is raised.
    CEventLog::Instance().LoadMessageTable();
    ScopedEvents events;
    ScopedAlerts alerts;
    StartProgram(MakeProgram({RestStep(100)}));
    RunFor(31);
    st_Start block;
    block.SetBakDir(bakDir.Path());
    block.bBakDefaultName = 0;
    block.SetBakFileName("cell");
    ASSERT_TRUE(ops.Export(*chl, block));
    const std::string earlier = ReadWholeFile(bakDir / "cell_B7_01_1.xlsx");
    EXPECT_TRUE(events.TextsOf(evWorkbookRenamed).empty()) << "the workbook has the name chosen";

    // Later, once more under the same name: the operator is told where it went.
    RunFor(29);
    // The clock stands at 10:01:00 after 31 s and 29 s, so the second workbook gets the stamp
    // 100100. The clock does not move before the third export, which therefore meets the same
    // stamped name.
    ASSERT_TRUE(ops.Export(*chl, block));
    EXPECT_EQ(events.TextsOf(evWorkbookRenamed),
              std::vector<std::string>{"COM3 第001单元通道1 导出Excel：同名文件已存在，工作簿另存为 " +
                                       (bakDir / "cell_B7_01_1_20240305_100100.xlsx")});
    EXPECT_TRUE(alerts.Texts().empty());
    // Once more in that second: both names are taken, and the alert names them.
    EXPECT_FALSE(ops.Export(*chl, block));
    EXPECT_EQ(alerts.Texts(), std::vector<std::string>{"导出Excel：以下两个文件都已存在，工作簿没有保存，原有的文件保持不变。\n" +
                                                       (bakDir / "cell_B7_01_1.xlsx") + "\n" +
                                                       (bakDir / "cell_B7_01_1_20240305_100100.xlsx")});
    // Still the one event of the second export: the refused one reports through the alert alone.
    EXPECT_EQ(events.TextsOf(evWorkbookRenamed).size(), 1u) << "no workbook was stored";
    EXPECT_TRUE(earlier == ReadWholeFile(bakDir / "cell_B7_01_1.xlsx")) << "the earlier workbook was replaced";
    EXPECT_EQ((std::set<std::string>{"cell_B7_01_1.xlsx", "cell_B7_01_1_20240305_100100.xlsx"}),
              FolderEntries(bakDir.Path()));
    // The second workbook holds the records written since the first.
    std::map<std::string, int> rows;
    for (const char* name : {"cell_B7_01_1.xlsx", "cell_B7_01_1_20240305_100100.xlsx"}) {
        WorkbookReadBack::SWorkbook book;
        ASSERT_TRUE(WorkbookReadBack::ReadWithOpenpyxl(bakDir / name, &book)) << name;
        rows[name] = book.rows["Detail_1_1_B7"];
    }
    EXPECT_LT(1, rows["cell_B7_01_1.xlsx"]);
    // The second export also holds the record written at 60 s, so it must have more rows than the
    // first, taken at 31 s.
    EXPECT_LT(rows["cell_B7_01_1.xlsx"], rows["cell_B7_01_1_20240305_100100.xlsx"]);
    EXPECT_EQ(std::set<std::string>{"halvik"}, FolderEntries(StateFolder())) << "no private copy stays";
}

} // namespace
