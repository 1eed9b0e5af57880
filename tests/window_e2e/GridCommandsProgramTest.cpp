// The grid's commands in the whole station program under an X server: the
// program runs from an application folder of its own against the unit
// simulator, with a script inside (CommandsScript.cpp) that runs each command
// through the grid's context menu and answers its dialogs. After each
// command the script waits while this test checks what the units received
// and what the station wrote to disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ChildProcess.h"
#include "records/AppPaths.h"
#include "records/FileVqa8.h"
#include "records/GbkText.h"
#include "records/StepJob.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/support/TakenNames.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkbookReadBack.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace ZorStep;

// One data file as it was at the moment of reading. The counts stay 0 while its head does not
// read, but the raw bytes are kept either way, so that text such as a batch number can still be
// searched.
struct SDataFile {
    fs::path path;
    u64 records = 0;
    u32 steps = 0;
    std::string bytes;
};

// Polls `done` for up to `limit`.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = 20s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    // One last try after the deadline, so a condition that came true during the final 100 ms sleep
    // still counts.
    return done();
}

// The flags bCurSet and bVolSet and the bits in nSetMask name the same two limits, so a limit
// added here needs both its flag and its mask bit.
st_StepItem CcCvCharge(double mA, double volts)
{
    st_StepItem step;
    step.nType = CC_CV_CHG;
    step.dValue = mA;
    step.bCurSet = 1;
    step.dVoltage = volts;
    step.bVolSet = 1;
    step.nSetMask = st_StepItem::kMaskCurrent | st_StepItem::kMaskVoltage;
    return step;
}

// The duration goes in through SetValueU32, not by assignment to dValue as the charge current
// does.
st_StepItem Rest(u32 minutes)
{
    st_StepItem step;
    step.nType = stRest;
    step.SetValueU32(minutes);
    step.bTimeSet = 1;
    step.nSetMask = st_StepItem::kMaskTime;
    return step;
}

// Appends the end step itself and counts it: a charge and a rest give nStepCount 3, a charge and
// two rests give 4. The checks of the data files' step counts rely on these totals, so callers
// must not pass an end step of their own.
st_StepJob Program(std::initializer_list<st_StepItem> steps)
{
    st_StepJob job;
    job.nStartStep = 1;
    int n = 0;
    for (const st_StepItem& step : steps) job.Steps[n++] = step;
    job.Steps[n++].nType = stEnd;
    job.nStepCount = static_cast<u8>(n);
    job.bRecTimeOn = 1;
    job.nRecTime = 1;
    return job;
}

class GridCommandsProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_App);
        // The folders have to exist before the program runs: the polling for the backup calls
        // fs::is_empty on "copies", which throws on a missing folder.
        fs::create_directories(m_Dir / "copies");
        fs::create_directories(m_Dir / "books");
        fs::create_directories(m_Dir / "timed");
        for (const char* file : {"ZorControl", "CRC32.so"})
            fs::copy_file(AppPaths::ProgramFolder() + "/" + file, m_App + "/" + file);
    }

    // The data files of a channel (unit and channel from 1), oldest first.
    std::vector<SDataFile> DataFiles(int unit, int chl) const
    {
        // Unit 1, channel 2 gives "_01_2.vqa". The leading underscore keeps channel 1 from
        // matching a name that ends in "_11.vqa".
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "_%02d_%d.vqa", unit, chl);
        std::vector<SDataFile> files;
        const fs::path folder = m_App + "/_COM61/data";
        // No folder counts as no files, so a check can poll before the station has written
        // anything.
        if (!fs::is_directory(folder)) return files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const size_t length = std::strlen(suffix);
            // The length test must come first: on a shorter name the subtraction would wrap around
            // and compare would throw. A nonzero result of compare means that the name ends
            // differently.
            if (name.size() < length || name.compare(name.size() - length, std::string::npos, suffix)) continue;
            SDataFile file;
            file.path = entry.path();
            file.bytes = ReadWholeFile(entry.path());
            CFileVqa8 vqa;
            if (vqa.Open(entry.path().c_str(), OPEN_EXISTING) && vqa.ReadHead() > 0) {
                file.records = vqa.GetRecordCount();
                file.steps = vqa.GetStepCount();
            }
            files.push_back(std::move(file));
        }
        // The order is by path, so "oldest first" holds as long as the part of the name before the
        // suffix grows with time. The checks count on it: after the program change [0] is the old
        // file and [1] the new one.
        std::sort(files.begin(), files.end(), [](const SDataFile& a, const SDataFile& b) { return a.path < b.path; });
        return files;
    }

    // Joins the files in the order the folder yields them, which is unspecified, so the text is
    // good for searching but not for comparing the order of lines from different files.
    std::string DebugLog() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(m_App + "/Log"))
            if (entry.path().filename().string().rfind("RQ_VOK_", 0) == 0) all += ReadWholeFile(entry.path());
        return all;
    }

    std::string EventLog() const
    {
        std::string all;
        for (const auto& entry : fs::directory_iterator(m_App + "/Log"))
            if (entry.path().filename().string().rfind("RQ5_Log_", 0) == 0) all += ReadWholeFile(entry.path());
        return all;
    }

    // Unit and channel count from 0 here, while DataFiles counts from 1: Runs(1, 0, ...) and
    // DataFiles(2, 1) speak of the same channel.
    bool Runs(int unit, int chl, u8 command) const
    {
        const unitsim::SChannelState state = m_Sim.ChannelState(static_cast<u8>(unit), chl);
        return state.working && state.command == command;
    }
    // Being idle is not enough: the channel must also hold the stop command, so an idle channel
    // with some other command does not pass.
    bool Stopped(int unit, int chl) const
    {
        const unitsim::SChannelState state = m_Sim.ChannelState(static_cast<u8>(unit), chl);
        return !state.working && state.command == unitsim::kCmdStop;
    }

    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    // The exported workbook as LibreOffice reads it. Channel 1's records: the
    // first program's 500 mA and the changed program's 300 mA in the charge,
    // then the rest it jumped to.
    void CheckBook()
    {
        // The path was noted at the "exported" mark. If that check found no workbook, this ends
        // here instead of handing an empty path to the converter.
        ASSERT_FALSE(m_Book.empty());
        std::map<std::string, std::string> sheets;
        ASSERT_TRUE(WorkbookReadBack::ConvertWithLibreOffice(m_Book, m_Dir / "office", &sheets)) << m_Book;
        ASSERT_FALSE(sheets.empty());
        std::string all;
        // Joined just for the failure messages, to show which sheets there were when the expected
        // one is missing.
        for (const auto& [name, csv] : sheets) all += name + "\n" + csv;
        ASSERT_EQ(sheets.count("Detail_1_1_"), 1u) << all;
        const std::string& detail = sheets["Detail_1_1_"];
        EXPECT_TRUE(Contains(detail, "恒流恒压充电,0,1,1,500.00,")) << detail;
        EXPECT_TRUE(Contains(detail, "恒流恒压充电,0,1,1,300.00,")) << detail;
        EXPECT_TRUE(Contains(detail, "搁置,0,1,2,0.00,")) << detail;
    }

    // What the units and the files show after each command of the script.
    void CheckMark(const std::string& mark)
    {
        // Names the mark in each failure below. The marks build on each other through
        // m_nStartCode, m_Book and m_Taken, so the script's order matters. A failed ASSERT leaves
        // this function alone: the caller still acknowledges the mark and the script goes on.
        SCOPED_TRACE(mark);
        if (mark == "started") {
            EXPECT_TRUE(Eventually([&] { return Runs(0, 0, unitsim::kCmdCCCVCharge); }));
            // Kept for the "changed" mark, which must see a different current code. It is read
            // after the wait above, once the charge has reached the unit.
            m_nStartCode = m_Sim.ChannelState(0, 0).code1;
            EXPECT_GT(m_nStartCode, 0);
            ASSERT_EQ(DataFiles(1, 1).size(), 1u);
            EXPECT_EQ(DataFiles(1, 1)[0].steps, 3u);
            EXPECT_FALSE(m_Sim.ChannelState(0, 1).working);
        } else if (mark == "batch") {
            // Each channel its batch number and remark; the short program ends at its capacity.
            EXPECT_TRUE(Eventually([&] { return DataFiles(1, 2).size() == 1 && DataFiles(1, 3).size() == 1; }));
            // 1 mAh at 1000 mA takes 0.001 h, or 3.6 s, so 30 s leaves room for starting and for a
            // slow machine. Two discharge commands are required because two channels run the short
            // program.
            EXPECT_TRUE(Eventually([&] {
                return m_Sim.CommandCount(0, unitsim::kCmdCCDischarge) >= 2 && Stopped(0, 1) && Stopped(0, 2);
            }, 30s)) << "the batch channels finish";
            const auto second = DataFiles(1, 2);
            const auto third = DataFiles(1, 3);
            ASSERT_EQ(second.size(), 1u);
            ASSERT_EQ(third.size(), 1u);
            EXPECT_TRUE(Contains(second[0].bytes, "LOT-A"));
            EXPECT_TRUE(Contains(second[0].bytes, "first cell"));
            // The other batch number must be absent too, otherwise a file that carried both
            // channels' entries would pass.
            EXPECT_FALSE(Contains(second[0].bytes, "LOT-B"));
            EXPECT_TRUE(Contains(third[0].bytes, "LOT-B"));
            // The remark is stored as GBK, so the UTF-8 literal has to be converted before the
            // byte search. The Latin texts above are the same bytes in both encodings.
            EXPECT_TRUE(Contains(third[0].bytes, GbkText::Utf8ToGbk("二号电池")));
            EXPECT_TRUE(Runs(0, 0, unitsim::kCmdCCCVCharge)) << "channel 1 charges on";
        } else if (mark == "changed") {
            // The running channel's records move into a data file of the new program.
            EXPECT_TRUE(Eventually([&] { return DataFiles(1, 1).size() == 2; }));
            // Both programs begin with a CC-CV charge, so the command alone cannot show the
            // change; the current code can, as the charge goes from 500 mA to 300 mA.
            EXPECT_TRUE(Eventually([&] { return Runs(0, 0, unitsim::kCmdCCCVCharge) &&
                                                m_Sim.ChannelState(0, 0).code1 != m_nStartCode; }))
                << "the new program's current";
            const auto files = DataFiles(1, 1);
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[0].steps, 3u);
            EXPECT_EQ(files[1].steps, 4u);
            const std::string log = DebugLog();
            const size_t at = log.find("ModifyVqaSteps(Unit=1,ChlID=1,Count=");
            ASSERT_NE(at, std::string::npos);
            // 36 is the length of the text searched for above, so the parsing starts at the first
            // digit after "Count=" and stops at the first character that is no digit. If the log
            // text changes, this number must change with it.
            const u64 copied = std::stoull(log.substr(at + 36));
            EXPECT_GE(copied, 2u);
            // At least, not exactly: the channel keeps running and can add records of its own
            // after the copied ones.
            EXPECT_GE(files[1].records, copied);
            EXPECT_GE(files[1].records, files[0].records) << "every record of the old file";
        } else if (mark == "copied") {
            EXPECT_TRUE(Eventually(
                [&] { return Runs(0, 3, unitsim::kCmdCCCVCharge) && Runs(1, 0, unitsim::kCmdCCCVCharge); }));
            // Equal current codes show that channel 4 got the 300 mA program that channel 1 runs
            // now, not the 500 mA one it started with.
            EXPECT_EQ(m_Sim.ChannelState(0, 3).code1, m_Sim.ChannelState(0, 0).code1) << "the changed program";
            EXPECT_FALSE(m_Sim.ChannelState(1, 1).working);
            ASSERT_EQ(DataFiles(1, 4).size(), 1u);
            ASSERT_EQ(DataFiles(2, 1).size(), 1u);
            EXPECT_EQ(DataFiles(2, 1)[0].steps, 4u);
        } else if (mark == "stopped") {
            EXPECT_TRUE(Eventually([&] { return Stopped(0, 3); }));
            EXPECT_TRUE(Runs(1, 0, unitsim::kCmdCCCVCharge)) << "only the chosen channel stops";
            EXPECT_TRUE(Runs(0, 0, unitsim::kCmdCCCVCharge));
        } else if (mark == "resumed") {
            EXPECT_TRUE(Eventually([&] { return Runs(0, 3, unitsim::kCmdCCCVCharge); }));
            // A restart as a new test would have left a second file here.
            EXPECT_EQ(DataFiles(1, 4).size(), 1u) << "the test goes on in its data file";
        } else if (mark == "jumped") {
            // The second step rests: a discharge at 0 mA.
            EXPECT_TRUE(Eventually([&] {
                return Runs(0, 0, unitsim::kCmdCCDischarge) && m_Sim.ChannelState(0, 0).code1 == 0;
            }));
            EXPECT_TRUE(Runs(0, 3, unitsim::kCmdCCCVCharge));
        } else if (mark == "moved") {
            EXPECT_TRUE(Eventually([&] { return DataFiles(2, 6).size() == 1; }));
            const auto source = DataFiles(1, 2);
            const auto target = DataFiles(2, 6);
            ASSERT_EQ(source.size(), 1u) << "the source's file stays";
            ASSERT_EQ(target.size(), 1u);
            // LOT-A was given to unit 1, channel 2, so finding it in the target's file shows that
            // the batch data moved along with the records.
            EXPECT_TRUE(Contains(target[0].bytes, "LOT-A"));
            EXPECT_GE(target[0].records, source[0].records);
            EXPECT_TRUE(Stopped(0, 1)) << "the finished source stays idle";
            const unitsim::SChannelState moved = m_Sim.ChannelState(1, 5);
            EXPECT_FALSE(moved.working) << "the finished test does not run again";
        } else if (mark == "backup") {
            // A copy of channel 1's data file under its own name: the changed
            // program with the records so far.
            EXPECT_TRUE(Eventually([&] { return !fs::is_empty(m_Dir / "copies"); }));
            // Two files must be there before files[1], the one of the changed program, may be used
            // to form the copy's name.
            const auto files = DataFiles(1, 1);
            ASSERT_EQ(files.size(), 2u);
            const fs::path copy = m_Dir / "copies" / files[1].path.filename();
            ASSERT_TRUE(fs::exists(copy)) << copy;
            EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir / "copies"), fs::directory_iterator()), 1);
            // The copy is made beside the window: complete once its head reads.
            CFileVqa8 vqa;
            // Each try opens the file with a fresh object, so a failed read of a half-written head
            // leaves nothing behind for the next try.
            EXPECT_TRUE(Eventually([&] {
                CFileVqa8 file;
                return file.Open(copy.c_str(), OPEN_EXISTING) && file.ReadHead() > 0;
            }, 10s)) << fs::file_size(copy);
            ASSERT_TRUE(vqa.Open(copy.c_str(), OPEN_EXISTING));
            ASSERT_GT(vqa.ReadHead(), 0);
            EXPECT_EQ(vqa.GetStepCount(), 4u);
            // The changed program's file took over the old file's records, so a complete copy of
            // it cannot hold fewer.
            EXPECT_GE(vqa.GetRecordCount(), files[0].records);
        } else if (mark == "exported") {
            // LibreOffice reads it once the program has ended: on a loaded
            // machine it takes longer than the script waits for an answer.
            EXPECT_TRUE(Eventually([&] {
                // An empty .xlsx is passed over, since a file can exist before its content is
                // written. m_Book stays empty until one qualifies, which keeps the polling going.
                for (const auto& entry : fs::directory_iterator(m_Dir / "books"))
                    if (entry.path().extension() == ".xlsx" && fs::file_size(entry) > 0) m_Book = entry.path();
                return !m_Book.empty();
            }));
        } else if (mark == "renamed") {
            // The same name again: the workbook beside the first, under the
            // time-stamped name, and the event that names it.
            ASSERT_FALSE(m_Book.empty());
            std::set<fs::path> books;
            for (const auto& entry : fs::directory_iterator(m_Dir / "books")) books.insert(entry.path());
            ASSERT_EQ(books.size(), 2u);
            books.erase(m_Book);
            // With exactly two books asserted and the first one erased, the one left is the new
            // one.
            const fs::path renamed = *books.begin();
            const std::string stem = m_Book.stem().string() + "_";
            EXPECT_EQ(renamed.filename().string().substr(0, stem.size()), stem);
            // The time is not known in advance, so the length alone is compared: for a first
            // workbook "a.xlsx" the new name must be "a_" plus 20 characters.
            EXPECT_EQ(renamed.filename().string().size(), stem.size() + std::strlen("20240305_100005.xlsx"));
            EXPECT_TRUE(Contains(EventLog(), "10000010  COM61 第001单元通道1 导出Excel：同名文件已存在，工作簿另存为 " +
                                                 renamed.string() + "\n"))
                << EventLog();
            // The time-stamped names of the next two minutes are taken.
            TakeTimeStampedNames(m_Dir / "books", m_Book.stem().string(), ".xlsx", 120);
            // Taken after the placeholders are made and before the acknowledgement lets the script
            // export again, so the next mark can compare the folder with exactly this state.
            m_Taken = FolderContents(m_Dir / "books");
        } else if (mark == "taken") {
            // Comparing inside EXPECT_TRUE keeps the workbooks' contents out of the failure
            // output.
            EXPECT_TRUE(FolderContents(m_Dir / "books") == m_Taken) << "nothing written, nothing replaced";
            EXPECT_TRUE(Contains(DebugLog(), "CExcel::SaveAs(" + m_Book.string() + ") Error: "));
        } else if (mark == "backupsettings") {
            // Channel 4's start record in its step file names the folder.
            std::u16string wide;
            // The step file holds the folder as 16-bit characters. Widening byte by byte is right
            // for an ASCII path; other characters would need a real conversion.
            for (char c : (m_Dir / "timed").string()) wide += char16_t(static_cast<unsigned char>(c));
            const std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
            auto named = [&](int chl) {
                char name[40];
                std::snprintf(name, sizeof(name), "00_%d_v001.stp", chl);
                const fs::path file = fs::path(m_App) / "_COM61/sys/steps" / name;
                return fs::exists(file) && Contains(ReadWholeFile(file), bytes);
            };
            // Waiting for channel 4 comes first: once its file names the folder, the check of
            // channel 1 below means something, while before that it would pass even if nothing had
            // been written.
            EXPECT_TRUE(Eventually([&] { return named(4); }, 10s));
            EXPECT_FALSE(named(1)) << "only the selected channel";
        } else if (mark == "opened") {
            const fs::path args = m_Dir / "args.txt";
            // The shell creates the file before printf fills it, so existence alone would let an
            // empty file through.
            EXPECT_TRUE(Eventually([&] { return fs::exists(args) && fs::file_size(args) > 0; }, 10s));
            const auto files = DataFiles(1, 1);
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(ReadWholeFile(args), "1|" + files[1].path.string() + "|");
        } else {
            ADD_FAILURE() << "unknown mark";
        }
    }

    TempDir m_TempDir;
    // Built from m_TempDir, as m_App is, so both must stay declared below it: members are
    // initialised in the order of declaration.
    fs::path m_Dir = fs::path(m_TempDir / "work");
    std::string m_App = m_TempDir / "app";
    unitsim::CUnitSimulator m_Sim;
    u16 m_nStartCode = 0;
    fs::path m_Book; // the workbook of the export
    std::map<std::string, std::string> m_Taken; // the workbooks' folder before the export of taken names
};

// One line, COM61, with two 5 A units of firmware 6.8 at addresses 0 and 1.
TEST_F(GridCommandsProgramTest, EveryCommandOfTheContextMenuWorksOnTheUnits)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    for (u8 address : {0, 1}) {
        unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(address, 0x68);
        config.currentRangeMa = 5000;
        m_Sim.AddUnit(config);
    }
    std::string error;
    // Comes before the settings file is written, because that file maps COM61 to the simulator's
    // SlavePath.
    ASSERT_TRUE(m_Sim.Start(&error)) << error;
    WriteWholeFile(m_App + "/ZorControl.ini",
                   "[PORTS]\r\nCOM61=" + m_Sim.SlavePath() + "\r\n[DEVICE]\r\nCOM61=3\r\n");

    ASSERT_TRUE(CStepJobFile::Save(m_Dir / "cccv.job", Program({CcCvCharge(500, 4.2), Rest(10)})));
    ASSERT_TRUE(CStepJobFile::Save(m_Dir / "change.job", Program({CcCvCharge(300, 4.1), Rest(10), Rest(5)})));
    // Ends after 1 mAh at 1 A: a few seconds.
    st_StepItem discharge;
    discharge.nType = stDischargeCurrent;
    discharge.dValue = 1000;
    discharge.bCurSet = 1;
    discharge.dCapacity = 1;
    discharge.bCapSet = 1;
    discharge.nSetMask = st_StepItem::kMaskCurrent | st_StepItem::kMaskCapacity;
    ASSERT_TRUE(CStepJobFile::Save(m_Dir / "short.job", Program({discharge})));

    // The analysis program: notes its arguments.
    WriteWholeFile(m_App + "/ZODAV.exe",
                   "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + (m_Dir / "args.txt").string() + "'\n");
    // A newly written file has no execute permission, and without it the program could not be
    // launched.
    fs::permissions(m_App + "/ZODAV.exe", fs::perms::owner_all);

    const std::string verdictPath = m_Dir / "verdict.txt";
    CChildProcess program;
    // The preloaded library brings the script into the station's process. It reports in the
    // verdict file and finds the jobs and the acknowledgements in the folder passed as
    // ZOR_E2E_DIR.
    ASSERT_TRUE(program.Start(m_App + "/ZorControl", {},
                              {"XDG_STATE_HOME=" + (m_TempDir / "state"), "QT_QPA_PLATFORM=xcb",
                               "LD_PRELOAD=" + AppPaths::ProgramFolder() + "/libzor_e2e_commands_script.so",
                               "ZOR_E2E_VERDICT=" + verdictPath, "ZOR_E2E_PICTURES=" ZOR_ARTIFACT_DIR,
                               "ZOR_E2E_DIR=" + m_Dir.string()}));
    std::set<std::string> checked;
    const int status = program.Wait(110s, [&] {
        if (!FileExists(verdictPath)) return;
        const std::string verdict = ReadWholeFile(verdictPath);
        // The whole file is searched again on each poll, and the set of checked marks keeps a mark
        // from being checked twice.
        for (size_t at = verdict.find("mark "); at != std::string::npos; at = verdict.find("mark ", at + 1)) {
            const size_t end = verdict.find('\n', at);
            // A line without its newline is still being written; it is left for the next poll, so
            // that no half name is taken for a mark.
            if (end == std::string::npos) break;
            const std::string mark = verdict.substr(at + 5, end - at - 5);
            if (!checked.insert(mark).second) continue;
            CheckMark(mark);
            // Written after the check, because the script waits for it: the units and files must
            // not move on while they are being examined.
            WriteWholeFile(m_Dir / ("ack-" + mark), "checked\n");
        }
    });
    const std::string verdict = FileExists(verdictPath) ? ReadWholeFile(verdictPath) : std::string();
    std::printf("%s", verdict.c_str());
    EXPECT_EQ(verdict.find("fail"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("\ndone\n"), std::string::npos) << verdict;
    // Compares the full set, so a mark the script skipped and a mark unknown to CheckMark both
    // fail here.
    EXPECT_EQ(checked, (std::set<std::string>{"started", "batch", "changed", "copied", "stopped", "resumed", "jumped",
                                              "moved", "backup", "exported", "renamed", "taken", "backupsettings",
                                              "opened"}));
    EXPECT_EQ(status, 1);
    CheckBook();

    // The event log of the station, as the event pane showed it.
    const std::string events = EventLog();
    for (const char* line :
         {"00000008  COM61 第001单元通道1 启动成功", "00000008  COM61 第001单元通道2 启动成功",
          "00000008  COM61 第002单元通道1 启动成功", "00000001  COM61 第001单元通道2 完成测试",
          "00000002  COM61 第001单元通道4 用户停止", "00000006  COM61 第001单元通道4 接续",
          "00000004  COM61 第001单元通道1 跳转", "00000007  COM61 第001单元通道1 工步重置"})
        EXPECT_TRUE(Contains(events, line)) << line << "\n" << events;
    const std::string log = DebugLog();
    EXPECT_TRUE(Contains(log, "CWatchUnitView::OnPopupDynStep: Start Test(1)!"));
    EXPECT_TRUE(Contains(log, "CWatchUnitView::OnPopupStepCpy: Start Test(1)!"));
    EXPECT_FALSE(Contains(log, "CWatchUnitView::OnPopupStepMov() CopyVqaToNewChl Fail!"));
    EXPECT_EQ(m_Sim.ViolationReport(), "");
}

} // namespace
