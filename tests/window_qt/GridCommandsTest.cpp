// The grid's commands against a station whose line runs on the unit
// simulator: each command's dialogs are answered as an operator would, and
// the result is read from the simulator, the channels and the files.
#if defined(ZOR_WITH_UNITSIM)
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "editors/DynStepPageLogic.h"
#include "editors/FileDialogRules.h"
#include "editors/qt/BatchListCtrl.h"
#include "editors/qt/BatchStepSheet.h"
#include "editors/qt/DlgSetBak.h"
#include "editors/qt/DynStepSheet.h"
#include "editors/qt/FileChoiceDialog.h"
#include "editors/qt/SetStepPage.h"
#include "editors/qt/StepSheet.h"
#include "editors/qt/StepsListCtrl.h"
#include "engine/Channel.h"
#include "engine/Devices.h"
#include "engine/IStationEvents.h"
#include "engine/Station.h"
#include "engine/UnitCtrl.h"
#include "records/Crc32Dll.h"
#include "records/GbkText.h"
#include "records/ResString.h"
#include "records/ZorAppModule.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/editors_qt/RecordingHost.h"
#include "tests/engine/MappedLinesFolder.h"
#include "tests/engine/SearchUntilFound.h"
#include "tools/unitsim/UnitSimulator.h"
#include "window/AuxMgr.h"
#include "window/ChannelCommandIds.h"
#include "window/qt/ChlStatusDlg.h"
#include "window/qt/GridCommands.h"
#include "window/qt/JumpDlg.h"
#include "window/qt/SelChlDlg.h"

using namespace std::chrono_literals;
using namespace ZorStep;
namespace Id = ChannelCommandId;
namespace fs = std::filesystem;

namespace {

// Satisfies the station's need for an event receiver and ignores what it is told. The tests don't
// react to callbacks: PumpUntil dispatches the station's waiting events itself on each turn, so
// OnEventsWaiting has no wake-up to do, and results are read from the channels, the simulator and
// the files.
class CQuietEvents : public IStationEvents {
public:
    void OnEventsWaiting() override {}
    void OnStatusText(const std::string&) override {}
    void OnLineSearched(const std::string&, int) override {}
    void OnLineCleared(const std::string&) override {}
    void OnUnitsRestored(const std::string&, int) override {}
    void OnLineClosed(const std::string&) override {}
    void OnAlert(const std::string&, const std::string&) override {}
};

// A charge long enough to outlast every test, a rest and the End step.
st_StepJob LongCharge(u32 startStep = 1)
{
    st_StepJob job;
    // Steps is indexed from 0, while nStartStep below counts from 1: the default 1 begins with
    // this charge, and 3 names the End step, which the refusal test passes in.
    st_StepItem& charge = job.Steps[0];
    charge.nType = stChargeCurrent;
    charge.dValue = 0.57;
    charge.bCurSet = 1;
    charge.dVoltage = 4.2;
    charge.bVolSet = 1;
    charge.nSetMask = 0x06;
    job.Steps[1].nType = stRest;
    job.Steps[1].SetValueU32(600);
    job.Steps[1].bTimeSet = 1;
    job.Steps[1].nSetMask = 0x01;
    job.Steps[2].nType = stEnd;
    job.nStepCount = 3;
    job.nStartStep = startStep;
    // Recording by time is on, so a running channel gathers records by itself; the move and export
    // tests wait for a record index of 2 on the strength of this.
    job.bRecTimeOn = 1;
    job.nRecTime = 1;
    return job;
}

// Bit k of bits stands for the channel with index k, shown to the operator as k + 1. So 0x21 has
// bits 0 and 5 set and selects channels 1 and 6. A selection over several units is made by calling
// Set again on the result, as the batch test does.
st_UnitChlMask Mask(int unit, u8 bits)
{
    st_UnitChlMask mask;
    mask.Set(unit, bits);
    return mask;
}

// Clicks the real button instead of calling accept(), so whatever the dialog connects to its OK
// button runs as well. The dialog must have a QDialogButtonBox with an Ok button among its
// children.
void PressOk(QDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

// Runs grid commands against a real station with two simulated units on COM61. A test installs
// m_host.onDialog, calls OnGridCommand with a Context, and then polls with PumpUntil, because the
// station carries out starts, stops and moves after the command has returned. The handler stays
// installed until a test assigns another one, so a later command meets the earlier answers unless
// they are replaced.
class GridCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The assertions in this method matter for the tests too: googletest skips a test's body
        // after a fatal failure in SetUp but still runs TearDown, which therefore has to cope with
        // a station and commands that were never made.
        ASSERT_TRUE(CCrc32Dll::Instance().Load());
        m_sources = UseMappedLinesFolder(m_dir);
        AppPaths::SetStateFolder(m_dir / "state");
        for (u8 address : {0, 1}) m_sim.AddUnit(unitsim::SUnitConfig::ForFirmware(address, 0x68));
        m_sim.SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        // Written after the simulator's start and before the station opens: the file maps COM61 to
        // the simulator's pseudo-terminal, and the station has to find that path when it opens its
        // lines.
        WriteWholeFile(m_dir / "ZorControl.ini",
                       "[PORTS]\r\nCOM61=" + m_sim.SlavePath() + "\r\n[DEVICE]\r\nCOM61=3\r\n");
        m_station = std::make_unique<CStation>(m_sources);
        // Set before Open, so that the receiver is in place for whatever the opening line reports.
        m_station->SetEvents(&m_events);
        ASSERT_TRUE(m_station->Open());
        // The 2 is the number of units added above and has to change with them. PumpUntil serves
        // as the waiting routine, which keeps the station's events flowing during the search.
        ASSERT_TRUE(SearchUntilFound(*m_station, {{"COM61", 2}}, [this](const std::function<bool()>& done) { return PumpUntil(done); }));
        m_commands = std::make_unique<CGridCommands>(*m_station);
        // The step-program file the sheets open.
        m_jobFile = m_dir / "LiIon.job";
        ASSERT_TRUE(CStepJobFile::Save(m_jobFile, LongCharge()));
        m_host.openPath = QString::fromStdString(m_jobFile);
    }
    void TearDown() override
    {
        // The commands were built over a reference to the station, so they go first. The station
        // goes next, while the simulator at the other end of its line still exists; that one is a
        // member and ends only with the fixture.
        m_commands.reset();
        m_station.reset();
        // The log is a process-wide object that outlives the fixture, so it is set up anew here,
        // while the temporary folder still exists and after the station has stopped using it.
        CLogFile::Instance().Init("");
    }

    // Polls about every 10 ms until done() holds, or returns false at the limit. Each turn first
    // delivers station events and then Qt events, so done() sees the state after both. It has to
    // run on the test's thread, and a plain sleep can't replace it, since nothing would be
    // dispatched meanwhile. The steady clock keeps the limit independent of changes to the wall
    // clock.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            m_station->DispatchEvents();
            QCoreApplication::processEvents();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Builds what the grid hands to a command: the clicked cell, with row as unit index and column
    // as channel index, and separately the selected channels. The line snapshot is taken at the
    // moment of the call, so a new context is needed for each command once channel states have
    // changed.
    SGridCommandContext Context(int row, int col, const st_UnitChlMask& selection)
    {
        SGridCommandContext context;
        context.strLine = "COM61";
        context.selection = selection;
        context.nRow = row;
        context.nCol = col;
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // don't compile in a function that returns one.
        EXPECT_TRUE(m_station->TakeLineSnapshot("COM61", context.line));
        return context;
    }

    // Looks the channel up anew on each call, with both indexes counted from 0. COM61 must be
    // present and the unit found, so this can be used only after SetUp's search. The reference
    // belongs to the station and must not be kept past its end.
    CChannel& Channel(int unit, int chl)
    {
        auto* ctrl = dynamic_cast<CUnitCtrl*>(m_station->Devices()->FindComDevice("COM61")->GetUnit(unit));
        return *ctrl->GetChannel(chl);
    }
    bool Running(int unit, int chl) { return Channel(unit, chl).IsRunning(); }
    // The message boxes shown since the log was last taken.
    QStringList Boxes()
    {
        QStringList boxes = m_host.TakeLog();
        // Log entries are colon-separated: the kind, the caption, the text and the icon, as in
        // "box:Start Error!:...:stop". Filtering on the prefix leaves out what else the host has
        // recorded.
        boxes.removeIf([](const QString& entry) { return !entry.startsWith(QLatin1String("box:")); });
        return boxes;
    }
    // A step of the channel's program, read under its lock; a zero step
    // while it has none.
    st_Step Step(int unit, int chl, std::size_t index)
    {
        CChannel& channel = Channel(unit, chl);
        // The program can be replaced while the channel works, so the pointer from At is followed
        // only under the lock. The step is returned as a copy, leaving the caller nothing that
        // depends on the lock.
        HALVIK::CLockGuard guard(channel.Lock());
        const st_Step* step = channel.GetSteps() ? channel.GetSteps()->At(index) : nullptr;
        return step ? *step : st_Step{};
    }
    // The expected current code, rounded to the nearest integer. 0.57 has no exact binary form:
    // with a multiplier of 100, for instance, the product is 56.99999999999999, which truncation
    // turns into 56 and lround into 57. That makes 0.57 a good probe for a lost code on the way
    // from file or sheet to channel.
    u32 CodeOf057(int unit, int chl) { return u32(std::lround(0.57 * Channel(unit, chl).GetCurMultiplier())); }
    SChannelDetails Details(int unit, int chl)
    {
        SChannelDetails details;
        EXPECT_TRUE(m_station->ChannelDetails("COM61", unit, chl, details));
        return details;
    }
    // Lists the data files directly in the line's data folder, without its subfolders. The folder
    // must exist already, since directory_iterator throws on a missing one. The extension test
    // leaves out the .vqb databases. The order of the entries is unspecified, so the tests compare
    // only the number of files.
    std::vector<fs::path> DataFiles()
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_dir / "_COM61/data"))
            if (entry.path().extension() == ".vqa") files.push_back(entry.path());
        return files;
    }

    // The normal sheet: the program from the file, then OK.
    void AnswerSheetsWithTheFile()
    {
        // Recognises the sheet by its dynamic type, so other dialogs get no answer from here. The
        // open button comes first because it loads the program from m_host.openPath; OK then
        // accepts what was loaded.
        m_host.onDialog = [](QDialog& dialog) {
            if (auto* sheet = dynamic_cast<CStepSheet*>(&dialog)) {
                QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
                PressOk(*sheet);
            }
        };
    }

    // Starts the program of the file on the channels of the mask.
    void StartOn(int unit, u8 bits)
    {
        // Waits for each selected channel in turn: bits of 0x21 lead to waits for k = 0 and k = 5.
        // A failed ASSERT here leaves only this helper, not the calling test, which goes on with
        // the failure recorded.
        AnswerSheetsWithTheFile();
        m_commands->OnGridCommand(Id::kStart, Context(unit, 0, Mask(unit, bits)));
        for (int k = 0; k < 8; ++k) {
            if (bits & (1 << k)) {
                ASSERT_TRUE(PumpUntil([&] { return Running(unit, k); })) << k;
            }
        }
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlasts the
    // simulator, the station and the commands that work with files in it. m_events likewise stands
    // before the station that holds its address.
    TempDir m_dir;
    RecordingHost m_host;
    CQueryDevice::Sources m_sources;
    unitsim::CUnitSimulator m_sim;
    CQuietEvents m_events;
    std::unique_ptr<CStation> m_station;
    std::unique_ptr<CGridCommands> m_commands;
    std::string m_jobFile;
};

// The auxiliary command hands the project's test module the command channel,
// on the module's linked unit only.
TEST_F(GridCommandsTest, TheCommandsGoWithTheirWindow)
{
    auto window = std::make_unique<QWidget>();
    // No delete is needed, as the window given as parent owns the object. QPointer turns null when
    // its object is destroyed, so the check fails if the commands ever stop being a child of that
    // window.
    const QPointer<CGridCommands> commands = new CGridCommands(*m_station, window.get());
    window.reset();
    EXPECT_TRUE(commands.isNull());
}

TEST_F(GridCommandsTest, TheAuxiliaryCommandHandsTheModuleTheChannelOfItsLinkedUnit)
{
    const std::string module = m_dir / "AuxDll.so";
    fs::copy_file(ZOR_AUX_MODULE, module);
    // The linked unit 2 counts from 1 and so means unit index 1. That is why the command on row 0
    // below leaves the call log empty while the one on row 1 reaches the module.
    _Module.SetAuxSettings({"COM9", 9600, 2});
    CAuxMgr& aux = TheAuxMgr();
    ASSERT_TRUE(aux.LoadAuxDll(m_dir.Path()));
    // RTLD_NOLOAD gives a handle only if the library is already in memory, so this proves that
    // LoadAuxDll took this very copy. It also makes dlsym read the call log of the instance the
    // manager uses, not of a second one.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle);
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "AuxDllTestCalls"));
    ASSERT_TRUE(calls);

    m_commands->OnGridCommand(Id::kAuxChannel, Context(0, 2, Mask(0, 0x04)));
    EXPECT_STREQ("", calls());
    m_commands->OnGridCommand(Id::kAuxChannel, Context(1, 2, Mask(1, 0x04)));
    // Column 2 with mask 0x04 is channel index 2, which the module receives as 3, counted from 1.
    // The port, the baud rate and the unit are the settings given above.
    EXPECT_STREQ("param 1 COM9 9600 2 3;window 0;run;", calls());
    EXPECT_EQ(3, aux.Channel());
    // Balances the dlopen above, which had raised the library's reference count. The manager is
    // process-wide, so it has to let go of the module before the temporary folder disappears.
    dlclose(handle);
    aux.Unload();
}

TEST_F(GridCommandsTest, StartOnTwoChannelsThenStop)
{
    StartOn(0, 0x03);
    EXPECT_EQ(DataFiles().size(), 2u);
    // A start over running channels tells which, in one box.
    m_host.TakeLog();
    // The handler installed by StartOn is still there, but both channels are running: the box
    // names them counted from 1, and the number of data files must stay at two.
    m_commands->OnGridCommand(Id::kStart, Context(0, 0, Mask(0, 0x03)));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("box:提示信息:以下通道正在测试，未启动：\n#001-1 #001-2:info")});
    EXPECT_EQ(DataFiles().size(), 2u);
    // The channel's own state would not show that the command reached the unit, so the simulator
    // is asked as well.
    EXPECT_TRUE(PumpUntil([&] { return m_sim.ChannelState(0, 1).command == unitsim::kCmdCCCharge; }));
    // 0.57 mA at the unit's multiplier, not one code below it.
    EXPECT_EQ(Step(0, 0, 0).nCurrent, CodeOf057(0, 0));
    EXPECT_FALSE(Running(0, 2));
    EXPECT_FALSE(Running(1, 0));

    m_commands->OnGridCommand(Id::kStop, Context(0, 0, Mask(0, 0x01)));
    EXPECT_TRUE(PumpUntil([&] { return !Running(0, 0); }));
    // The channel's state and the unit's command are separate things and may change at different
    // moments, hence a wait for each.
    EXPECT_TRUE(PumpUntil([&] { return m_sim.ChannelState(0, 0).command == unitsim::kCmdStop; }));
    EXPECT_TRUE(Running(0, 1));

    m_commands->OnGridCommand(Id::kResume, Context(0, 0, Mask(0, 0x01)));
    EXPECT_TRUE(PumpUntil([&] { return Running(0, 0); }));
}

TEST_F(GridCommandsTest, AStartStepPastTheProgramIsRefused)
{
    // Overwrites the file that m_host.openPath already points to, so the usual sheet answers now
    // load a program whose start step is 3.
    ASSERT_TRUE(CStepJobFile::Save(m_jobFile, LongCharge(3)));
    AnswerSheetsWithTheFile();
    m_commands->OnGridCommand(Id::kStart, Context(0, 0, Mask(0, 0x01)));
    EXPECT_TRUE(m_host.log.contains(QStringLiteral("box:Start Error!:") +
                                    QString::fromStdString(LoadResString(610)) + QStringLiteral(":stop")))
        << m_host.log.join('|').toStdString();
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // sent start time to show before the checks.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(Running(0, 0));
    EXPECT_TRUE(DataFiles().empty());
}

TEST_F(GridCommandsTest, JumpToTheStepPickedInTheDialog)
{
    StartOn(0, 0x01);
    m_host.onDialog = [](QDialog& dialog) {
        if (auto* jump = dynamic_cast<CJumpDlg*>(&dialog)) {
            // The dialog counts steps from 1 and the channel from 0: the shown "1" is working step
            // 0, and the typed "2" becomes working step 1, the rest.
            EXPECT_EQ(jump->StepBox()->text(), "1");
            jump->StepBox()->setText(QStringLiteral("2"));
            jump->accept();
        }
    };
    m_commands->OnGridCommand(Id::kJump, Context(0, 0, Mask(0, 0x01)));
    EXPECT_TRUE(PumpUntil([&] { return Details(0, 0).nWorkingStepID == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return Details(0, 0).byStepKind == 3; })) << "the channel rests";
    EXPECT_TRUE(Running(0, 0));
}

TEST_F(GridCommandsTest, ChannelInformationOfARunningChannel)
{
    StartOn(0, 0x01);
    // Cells are copied while the dialog is open. If it never appears, the strings stay empty and
    // the comparisons below fail, so a missing dialog can't pass unnoticed.
    std::array<std::string, 4> seen;
    m_host.onDialog = [&seen](QDialog& dialog) {
        if (auto* info = dynamic_cast<CChlStatusDlg*>(&dialog)) {
            const CStepGrid& rows = info->InfoList()->Grid();
            seen = {rows.Cell(0, 1), rows.Cell(2, 1), rows.Cell(2, 3), rows.Cell(7, 1)};
            dialog.accept();
        }
    };
    m_commands->OnGridCommand(Id::kChannelInfo, Context(0, 0, Mask(0, 0x01)));
    EXPECT_EQ(seen[0], "01-1");
    EXPECT_EQ(seen[1], LoadResString(401));
    EXPECT_EQ(seen[2], "0");
    EXPECT_EQ(seen[3], fs::path(m_jobFile).filename().string());
    EXPECT_TRUE(Running(0, 0)) << "the dialog changes nothing";
}

TEST_F(GridCommandsTest, MoveATestToAChannelOfAnotherUnit)
{
    // Channels 1 and 6 run and are selected; the test of channel 1 moves.
    StartOn(0, 0x21);
    // Waits for records first, so that the running test has data behind it when it is moved.
    ASSERT_TRUE(PumpUntil([&] { return Channel(0, 0).GetRecordIndex() >= 2; }));
    // Noted before the move, for comparison with the target's file afterwards.
    const std::string source = Details(0, 0).strDataFile;

    // Answers the two dialogs of a move: the choice of the target channel and then the program
    // sheet. The context's column 0 names the channel to move, although the selection also holds
    // channel 6.
    auto moveTo = [&](int unit, int chl) {
        m_host.onDialog = [unit, chl](QDialog& dialog) {
            if (auto* select = dynamic_cast<CSelChlDlg*>(&dialog)) {
                // The dialog has nine controls for each unit, so unit 1 with channel index 2 is
                // control 1 * 9 + 2 = 11.
                select->GridControl(unit * 9 + chl)->setChecked(true);
                select->accept();
            } else if (auto* sheet = dynamic_cast<CDynStepSheet*>(&dialog)) {
                QTest::mouseClick(sheet->SelectButton(), Qt::LeftButton);
                PressOk(*sheet);
            }
        };
        m_commands->OnGridCommand(Id::kMove, Context(0, 0, Mask(0, 0x21)));
    };
    // Onto itself: refused before anything stops.
    moveTo(0, 0);
    EXPECT_TRUE(m_host.log.contains(QStringLiteral("box:") + QString::fromStdString(LoadResString(133)) + ":" +
                                    QString::fromStdString(LoadResString(3418)) + ":stop"));
    EXPECT_TRUE(Running(0, 0));

    moveTo(1, 2);
    // Both halves are needed: the target may run before the source is seen stopped, or the other
    // way round, and the move is complete only when both hold.
    ASSERT_TRUE(PumpUntil([&] { return Running(1, 2) && !Running(0, 0); }));
    const std::string target = Details(1, 2).strDataFile;
    EXPECT_NE(target, source);
    EXPECT_TRUE(fs::exists(source)) << "the source's files stay";
    EXPECT_TRUE(fs::exists(target));
    EXPECT_GE(fs::file_size(target), 2048u);
    EXPECT_TRUE(PumpUntil([&] { return m_sim.ChannelState(1, 2).command == unitsim::kCmdCCCharge; }));
    EXPECT_EQ(Channel(1, 2).GetWorkingStepID(), 0);
    EXPECT_TRUE(Running(0, 5)) << "only the source stops";
}

TEST_F(GridCommandsTest, CopyStepsToChannelsOfTwoUnits)
{
    StartOn(0, 0x01);
    m_host.onDialog = [](QDialog& dialog) {
        if (auto* select = dynamic_cast<CSelChlDlg*>(&dialog)) {
            select->GridControl(0)->setChecked(true);      // unit 0, channel 1, running
            select->GridControl(3)->setChecked(true);      // unit 0, channel 4
            select->GridControl(9 + 0)->setChecked(true);  // unit 1, channel 1
            select->accept();
        } else if (auto* sheet = dynamic_cast<CDynStepSheet*>(&dialog)) {
            QTest::mouseClick(sheet->SelectButton(), Qt::LeftButton);
            PressOk(*sheet);
        }
    };
    // Drops the entries left by StartOn, so that Boxes below sees the messages of the copy alone.
    m_host.TakeLog();
    m_commands->OnGridCommand(Id::kCopySteps, Context(0, 0, Mask(0, 0x01)));
    // The running source is passed over, and the operator is told.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("box:提示信息:以下通道正在测试，未启动：\n#001-1:info")});
    ASSERT_TRUE(PumpUntil([&] { return Running(0, 3) && Running(1, 0); }));
    EXPECT_FALSE(Running(0, 1));
    // The copied program keeps the typed 0.57 mA.
    EXPECT_EQ(Step(1, 0, 0).nCurrent, CodeOf057(1, 0));
    // One file of the source and one for each of the two targets; the channel that was passed over
    // got no second file.
    EXPECT_EQ(DataFiles().size(), 3u);
    // Their database file lies in the line's data folder, named after the program.
    const fs::path db = GbkText::WideToUtf8(Channel(1, 0).GetDbPath());
    EXPECT_EQ(db.parent_path(), fs::path(m_dir / "_COM61/data")) << db;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(db.filename().string().rfind("LiIon_", 0), 0u) << db;
    EXPECT_EQ(db.extension(), ".vqb");
}

TEST_F(GridCommandsTest, BatchStartGivesEachChannelItsBatchNumber)
{
    m_host.onDialog = [](QDialog& dialog) {
        if (auto* sheet = dynamic_cast<CBatchStepSheet*>(&dialog)) {
            QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
            CBatchListCtrl* list = sheet->BatchList();
            // One row per selected channel, lower unit first: row 0 is unit 0 with channel index
            // 1, row 1 is unit 1 with channel index 7. On a mismatch the ASSERT leaves the handler
            // before OK is pressed, so nothing is started from wrong rows.
            ASSERT_EQ(list->rowCount(), 2);
            list->item(0, 1)->setText(QStringLiteral("LOT-A"));
            list->item(1, 1)->setText(QStringLiteral("LOT-B"));
            list->item(1, 2)->setText(QStringLiteral("二号电池"));
            PressOk(*sheet);
        }
    };
    // 0x02 is channel index 1 and 0x80 is channel index 7, which gives a selection across two
    // units.
    st_UnitChlMask selection = Mask(0, 0x02);
    selection.Set(1, 0x80);
    m_commands->OnGridCommand(Id::kBatchStart, Context(0, 1, selection));
    ASSERT_TRUE(PumpUntil([&] { return Running(0, 1) && Running(1, 7); }));
    EXPECT_EQ(Channel(0, 1).GetStartRecord()->GetBatchNo(), "LOT-A");
    EXPECT_EQ(Channel(1, 7).GetStartRecord()->GetBatchNo(), "LOT-B");
    EXPECT_EQ(Channel(1, 7).GetStartRecord()->GetRemark(), "二号电池");
}

TEST_F(GridCommandsTest, ProgramChangeOfARunningChannelKeepsUneditedSteps)
{
    StartOn(0, 0x01);
    m_host.onDialog = [](QDialog& dialog) {
        if (auto* sheet = dynamic_cast<CStepSheet*>(&dialog)) {
            // The operator changes only the rest row's minutes.
            CStepsListCtrl* list = sheet->Page()->StepList();
            // Grid rows follow the program's steps from 0, so row 1 is the rest. The charge row is
            // left alone on purpose: its current still passes through the sheet and must come back
            // as the same code.
            list->Grid().CommitText(1, kColTime, "5");
            PressOk(*sheet);
        }
    };
    m_commands->OnGridCommand(Id::kChangeProgram, Context(0, 0, Mask(0, 0x01)));
    // The pending flag alone is not enough, since it is also clear before a change has been handed
    // over; the new time shows that the change has arrived.
    ASSERT_TRUE(PumpUntil([&] { return !Channel(0, 0).IsDynStepPending() && Step(0, 0, 1).nTime == 5; }));
    EXPECT_EQ(Step(0, 0, 0).nCurrent, CodeOf057(0, 0));
    EXPECT_TRUE(PumpUntil([&] { return Running(0, 0); }));
}

TEST_F(GridCommandsTest, BackupNowCopiesTheDataFileIntoTheChosenFolder)
{
    StartOn(0, 0x01);
    const std::string folder = m_dir / "copies";
    fs::create_directories(folder);
    m_host.onDialog = [&folder](QDialog& dialog) {
        if (auto* choice = dynamic_cast<CFileChoiceDialog*>(&dialog)) {
            qobject_cast<QLineEdit*>(choice->Control(FileDialogRules::kFolderBox))->setText(QString::fromStdString(folder));
            choice->accept();
        }
    };
    m_commands->OnGridCommand(Id::kBackupNow, Context(0, 0, Mask(0, 0x01)));
    // Copies are finished apart from the command itself, so the folder is looked at only after
    // this wait.
    m_station->WaitForCopies();
    EXPECT_TRUE(PumpUntil([&] { return !fs::is_empty(folder); })) << m_host.log.join('|').toStdString();
}

TEST_F(GridCommandsTest, ExportWritesAWorkbookIntoTheChosenFolder)
{
    StartOn(0, 0x01);
    ASSERT_TRUE(PumpUntil([&] { return Channel(0, 0).GetRecordIndex() >= 2; }));
    const std::string folder = m_dir / "books";
    fs::create_directories(folder);
    m_host.onDialog = [&folder](QDialog& dialog) {
        if (auto* choice = dynamic_cast<CFileChoiceDialog*>(&dialog)) {
            qobject_cast<QLineEdit*>(choice->Control(FileDialogRules::kFolderBox))->setText(QString::fromStdString(folder));
            choice->accept();
        }
    };
    m_commands->OnGridCommand(Id::kExportExcel, Context(0, 0, Mask(0, 0x01)));
    m_station->WaitForCopies();
    // A file can exist before its content is written, so the size is part of the condition.
    EXPECT_TRUE(PumpUntil([&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".xlsx" && fs::file_size(entry.path()) > 0) return true;
        return false;
    })) << m_host.log.join('|').toStdString();
    EXPECT_EQ(_Module.GetExcelDir(), folder);
}

TEST_F(GridCommandsTest, BackupSettingsWithAnIntervalOfZeroTakeThirtyMinutes)
{
    // Both channels run, but the command below selects only the second, so the first shows whether
    // the settings spread too far.
    StartOn(0, 0x03);
    const std::string folder = m_dir / "timed";
    fs::create_directories(folder);
    m_host.onDialog = [&folder](QDialog& dialog) {
        if (auto* choice = dynamic_cast<CDlgSetBak*>(&dialog)) {
            qobject_cast<QLineEdit*>(choice->Control(FileDialogRules::kFolderBox))->setText(QString::fromStdString(folder));
            // A click toggles the box, so this relies on the timer being off when the dialog
            // opens; the check of bBakTimer confirms that it ended up on.
            QTest::mouseClick(choice->Control(CDlgSetBak::kTimerCheck), Qt::LeftButton);
            qobject_cast<QLineEdit*>(choice->Control(CDlgSetBak::kIntervalBox))->setText(QStringLiteral("0"));
            QTest::mouseClick(choice->Control(FileDialogRules::kDefaultNameRadio), Qt::LeftButton);
            choice->accept();
        }
    };
    m_commands->OnGridCommand(Id::kBackupSettings, Context(0, 0, Mask(0, 0x02)));
    EXPECT_EQ(m_commands->Job().nBakInterval, 30u) << m_host.log.join('|').toStdString();
    EXPECT_EQ(m_commands->Job().bBakTimer, 1);
    // Reads the start record under the channel's lock, as the station works on the channel at the
    // same time.
    auto interval = [&](int chl) {
        HALVIK::CLockGuard guard(Channel(0, chl).Lock());
        return Channel(0, chl).GetStartRecord()->nBakInterval;
    };
    EXPECT_EQ(interval(1), 30u);
    EXPECT_NE(interval(0), 30u) << "only the selected channel";
    EXPECT_EQ(GbkText::FromWideField(Channel(0, 1).GetStartRecord()->wszBakDir, 256), folder);
}

TEST_F(GridCommandsTest, OpenDataStartsTheAnalysisProgramWithTheDataFileAlone)
{
    StartOn(0, 0x01);
    // Without the program: a clear message and nothing else.
    m_host.TakeLog();
    // The log was emptied just before, so its size of 1 proves that the command gave this message
    // and opened nothing else.
    m_commands->OnGridCommand(Id::kOpenData, Context(0, 0, Mask(0, 0x01)));
    ASSERT_EQ(m_host.log.size(), 1) << m_host.log.join('|').toStdString();
    EXPECT_TRUE(m_host.log.last().contains(CGridCommands::AnalysisProgram()));

    const std::string args = m_dir / "args.txt";
    const std::string program = CGridCommands::AnalysisProgram().toStdString();
    // A small script placed at the program's path writes down how it was called: printf repeats
    // its format for each argument, so a single argument /a/b.vqa gives "1|/a/b.vqa|". The leading
    // count would reveal an extra argument or a path split at a space.
    WriteWholeFile(program, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + args + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    m_commands->OnGridCommand(Id::kOpenData, Context(0, 0, Mask(0, 0x01)));
    // The shell creates the output file empty before printf fills it, so its existence alone would
    // be too early a signal.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(args) && fs::file_size(args) > 0; }));
    std::ifstream in(args);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "1|" + Details(0, 0).strDataFile + "|");
}
#endif
