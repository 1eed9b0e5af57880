// The main frame over the unit simulator: the device tree after the search,
// line selection and the line commands, the panes and tabs, and the close.
#include <QComboBox>
#include <filesystem>
#include <QDockWidget>
#include <QScrollBar>
#include <QScopeGuard>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <optional>

#include "CutTexts.h"
#include "FrameFixture.h"
#include "ScopedEnglishTexts.h"
#include "engine/Devices.h"
#include "engine/OneDevice.h"
#include "engine/UnitChlMask.h"
#include "records/ZorAppModule.h"
#include "window/DeviceTreeTexts.h"
#include "window/qt/ChildFrame.h"
#include "window/qt/DockTreeView.h"
#include "window/qt/FindSortListCtrl.h"
#include "window/qt/MyPaneContainer.h"
#include "window/qt/SetMaxCountDlg.h"
#include "window/qt/ToolBarEx.h"
#include "window/qt/WatchListView.h"
#include "window/qt/WatchUnitView.h"

namespace {

// Reads column 0 of the direct children, in tree order, so one comparison covers the number, the
// order and the wording of a line's units. Deeper levels are not visited, and a node without
// children gives an empty list.
QStringList Texts(const QTreeWidgetItem* node)
{
    QStringList texts;
    for (int i = 0; i < node->childCount(); ++i) texts << node->child(i)->text(0);
    return texts;
}

class MainFrameTest : public FrameFixture {
protected:
    // Both lines searched: COM61 with a 5 A unit and a 500 mA unit, COM62
    // with a unit of the CRC firmware.
    void OpenSearched()
    {
        // Each triple is the unit's address, its firmware and its current range in mA. The first
        // list belongs to COM61, the second to COM62, and the tree texts expected below follow
        // from these numbers.
        StartLines({{0, 0x68, 5000}, {1, 0x65, 500}}, {{2, 4097, 1000}});
        MakeFrame();
        ASSERT_TRUE(WaitForUnits());
        // The units being found is not enough, because the tests use the tree nodes. The count of
        // top-level items is tested first: topLevelItem() gives null for an index out of range,
        // and the && keeps the later terms from using it.
        ASSERT_TRUE(WaitFor([&] {
            CDockTreeView* tree = m_pFrame->TreeView();
            return tree->topLevelItemCount() == 2 && tree->topLevelItem(0)->childCount() == 2 &&
                   tree->topLevelItem(1)->childCount() == 1;
        }));
    }

    // Fetched anew at each call, and null when the tree has no such line. A search may rebuild a
    // line, so tests that search again ask for the node afterwards instead of holding on to the
    // old pointer.
    QTreeWidgetItem* Node(int line) const { return m_pFrame->TreeView()->topLevelItem(line); }

    // Sends a real mouse click through the tree's own handling instead of calling the frame. The
    // item is scrolled into view first, since the click goes to its rectangle in viewport
    // coordinates and would miss if the item lay outside the visible part.
    void Click(QTreeWidgetItem* item)
    {
        QTreeWidget* tree = m_pFrame->TreeView();
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    QString Status() const { return m_pFrame->ChildFrame().StatusBar().currentMessage(); }
};

TEST_F(MainFrameTest, TreeShowsEveryLineAndItsUnitsAfterTheSearch)
{
    OpenSearched();
    QTreeWidgetItem* first = Node(0);
    QTreeWidgetItem* second = Node(1);
    // The number in brackets is the count of units found on the line: 2 on COM61 and 1 on COM62.
    EXPECT_EQ(first->text(0), QStringLiteral("COM61 [共找到2个测试仪]"));
    EXPECT_EQ(second->text(0), QStringLiteral("COM62 [共找到1个测试仪]"));
    // Unit {0, 0x68, 5000} reads "# 1", 5A and Ver6.8: the number shown is the address plus one,
    // 5000 mA becomes 5A, and the hex digits 6 and 8 make the version. A range of 500 stays in mA.
    EXPECT_EQ(Texts(first), (QStringList{QStringLiteral("# 1 (5V  5A)[Ver6.8]"), QStringLiteral("# 2 (5V  500mA)[Ver6.5]")}));
    // Firmware 4097 is 0x1001, and its last two hex digits, 0 and 1, give Ver0.1. Address 2 gives
    // "# 3", so the number follows the address and not the unit's place on its line.
    EXPECT_EQ(Texts(second), QStringList{QStringLiteral("# 3 (5V  1A)[Ver0.1]")});
    // A line's id has 1 in its top byte and the line's place in the low part, so the two lines
    // differ by one.
    EXPECT_EQ(first->data(0, CDockTreeView::kRoleNodeId).toUInt(), 0x01000000u);
    EXPECT_EQ(second->data(0, CDockTreeView::kRoleNodeId).toUInt(), 0x01000001u);
    EXPECT_EQ(CDockTreeView::ImageOf(first), DeviceTreeTexts::kImageLineWithUnits);
    EXPECT_EQ(CDockTreeView::ImageOf(first->child(0)), DeviceTreeTexts::kImageUnit);
    // A unit node yields 0, which no line id here equals. An item without data would also read as
    // 0 through toUInt(), so this is the value that marks "not a line".
    EXPECT_EQ(first->child(0)->data(0, CDockTreeView::kRoleNodeId).toUInt(), 0u);
    EXPECT_TRUE(first->isExpanded());
    Save(*m_pFrame, QStringLiteral("main_frame_tree.png"));
}

// A line of 250 units, in both languages: every node whole in the pane as
// the frame lays it out, and still whole, scrolled sideways, in a pane the
// operator made narrower.
TEST_F(MainFrameTest, TheTreeShowsALineOf250UnitsWholeInBothLanguages)
{
    // The simulators stay empty. The long line is built by hand and put straight into the tree, so
    // the test does not depend on searching 250 addresses.
    StartLines({}, {});
    SLineView line;
    line.strName = "COM13";
    // The counter is a u8, so the limit has to stay at 255 or below. With 256 the counter would
    // wrap to 0 and the loop would not end.
    for (u8 address = 0; address < 250; ++address) {
        SUnitView unit;
        unit.byAddress = address;
        unit.nVoltRange = 5;
        unit.nCurRange = 500;
        unit.nFirmware = 0x68;
        line.units.push_back(unit);
    }
    for (bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        // The optional lets the English texts outlive the if and last to the end of the pass. They
        // are set before MakeFrame() because the frame takes its texts while it is built.
        std::optional<ScopedEnglishTexts> texts;
        if (english) texts.emplace();
        MakeFrame();
        CDockTreeView& tree = *m_pFrame->TreeView();
        tree.ShowLineUnits(tree.AddLineNode(line, DeviceTreeTexts::LineNodeId(SLineView::kKindCom, 9)), line);
        // Runs the event loop so that the dock layout and the scroll bars settle before their
        // sizes are read.
        QTest::qWait(50);
        EXPECT_GE(m_pFrame->DevicePane().width(), 220);
        EXPECT_TRUE(tree.verticalScrollBar()->isVisible());
        // The limit is the smaller of the visible width and the column, since a text is cut by
        // whichever ends first. Joining the cut nodes into one string makes a failure name them;
        // an empty string means that none is cut.
        EXPECT_EQ(CutTexts::TreeNodes(tree, std::min(tree.viewport()->width(), tree.columnWidth(0)))
                      .join(QLatin1Char('|'))
                      .toStdString(),
                  "");
        Save(*m_pFrame, english ? QStringLiteral("main_frame_tree_250_en.png") : QStringLiteral("main_frame_tree_250.png"));

        // As narrow as the panes go.
        m_pFrame->resizeDocks({&m_pFrame->DevicePane()}, {1}, Qt::Horizontal);
        QTest::qWait(50);
        // A precondition for the checks that follow: the pane must be more than 20 pixels too
        // narrow for the texts, or the sideways scrolling would prove nothing.
        ASSERT_LT(tree.viewport()->width(), tree.WholeTextsWidth() - 20);
        // Here the column alone is the limit, without the viewport: what lies outside the visible
        // part can be reached by scrolling, but a column narrower than its text would still cut
        // it.
        EXPECT_EQ(CutTexts::TreeNodes(tree, tree.columnWidth(0)).join(QLatin1Char('|')).toStdString(), "")
            << "no text cut";
        EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0) << "the pane scrolls sideways";
        // The frame goes before the texts it was built with, which end with this pass, and the
        // next pass builds a new one.
        m_pFrame.reset();
    }
}

TEST_F(MainFrameTest, EnglishTextsWhenTheEnglishLibraryIsChosen)
{
    // Must stand before OpenSearched(), because the frame and its tree nodes get their texts while
    // they are made.
    ScopedEnglishTexts english;
    OpenSearched();
    EXPECT_EQ(Node(0)->text(0), QStringLiteral("COM61 [2 testers found]"));
    CChildFrame& child = m_pFrame->ChildFrame();
    EXPECT_EQ(child.Tabs().tabText(0), QStringLiteral("Grid"));
    EXPECT_EQ(child.PaneContainer().Title(), QStringLiteral("Grid"));
    EXPECT_EQ(m_pFrame->DevicePane().windowTitle(), QStringLiteral("Devices"));
    EXPECT_EQ(m_pFrame->ToolBar().Button(CMainFrame::kCmdSearch)->toolTip(), QStringLiteral("Search"));
    Save(*m_pFrame, QStringLiteral("main_frame_english.png"));
}

TEST_F(MainFrameTest, LineWithoutUnitsKeepsItsNodeWithTheEmptyImage)
{
    // COM61 has one unit and COM62 none, so the search of the second line ends empty.
    StartLines({{0, 0x68, 1000}}, {});
    MakeFrame();
    ASSERT_TRUE(WaitForUnits());
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->TreeView()->topLevelItemCount() == 2 && Node(0)->childCount() == 1; }));
    // The empty line is closed after its search; its node stays as it was made.
    ASSERT_TRUE(WaitFor([&] { return !m_pFrame->Station().TakeSnapshot().lines[1].bConnected; }));
    // A change of the node caused by the closing would arrive through the event loop. The wait
    // gives it time to show before the node is checked as unchanged.
    QTest::qWait(50);
    EXPECT_EQ(Node(1)->text(0), QStringLiteral("COM62"));
    EXPECT_EQ(Node(1)->childCount(), 0);
    EXPECT_EQ(CDockTreeView::ImageOf(Node(1)), DeviceTreeTexts::kImageLineEmpty);
}

TEST_F(MainFrameTest, ClickingALineSelectsItAndAUnitNodeClearsTheSelection)
{
    OpenSearched();
    Click(Node(1));
    EXPECT_EQ(m_pFrame->SelectedPort(), "COM62");
    EXPECT_EQ(m_pFrame->SelectedNode(), 0x01000001u);
    EXPECT_EQ(Status(), QStringLiteral("COM62联接有1个测试仪单元!"));
    // The views show the line's one unit.
    EXPECT_EQ(m_pFrame->ChildFrame().UnitView().UnitCount(), 1);
    // The list has eight rows for each unit: 1 unit gives 8 rows here, and the 2 units of COM61
    // give 16 below.
    EXPECT_EQ(m_pFrame->ChildFrame().ListView().topLevelItemCount(), 8);
    Click(Node(0));
    EXPECT_EQ(m_pFrame->ChildFrame().UnitView().UnitCount(), 2);
    EXPECT_EQ(m_pFrame->ChildFrame().ListView().topLevelItemCount(), 16);

    // A unit node carries id 0, not a line id, so the click leaves both the port and the node of
    // the selection empty.
    Click(Node(0)->child(1));
    EXPECT_EQ(m_pFrame->SelectedPort(), "");
    EXPECT_EQ(m_pFrame->SelectedNode(), 0u);
    // The line commands have no line now: nothing happens.
    m_pFrame->OnCommand(CMainFrame::kCmdSetMaxCount);
    m_pFrame->OnCommand(CMainFrame::kCmdSearch);
    // The host logs dialogs, questions and message boxes, so an empty log shows that neither
    // command opened one.
    EXPECT_EQ(m_Host.TakeLog(), QStringList());
}

TEST_F(MainFrameTest, AUsbNodeWithoutItsAdapterClearsTheSelection)
{
    OpenSearched();
    // A line is selected first, so that the cleared selection below is a change and not the
    // initial state.
    Click(Node(0));
    const QString status = Status();
    // Called directly, since the tree has no USB node to click. The id is a valid USB line id, but
    // no adapter stands behind it: the selection is cleared and the status text stays as it was.
    m_pFrame->OnDeviceNodeClick("USB1234", DeviceTreeTexts::LineNodeId(SLineView::kKindUsb, 0));
    EXPECT_EQ(m_pFrame->SelectedNode(), 0u);
    EXPECT_EQ(Status(), status);
    m_pFrame->OnCommand(CMainFrame::kCmdSetMaxCount);
    m_pFrame->OnCommand(CMainFrame::kCmdSearch);
    EXPECT_EQ(m_Host.TakeLog(), QStringList());
}

TEST_F(MainFrameTest, MaxAddressCommandAsksForTheSelectedLineAndKeepsTheChoice)
{
    OpenSearched();
    // Nothing selected: nothing.
    m_pFrame->OnCommand(CMainFrame::kCmdSetMaxCount);
    EXPECT_EQ(m_Host.TakeLog(), QStringList());

    Click(Node(0));
    QString opened;
    // Runs while the command has its dialog open and plays the operator. The cast holds because
    // the max address command is the one that opens the dialog here, and it opens a
    // CSetMaxCountDlg.
    m_Host.onDialog = [&](QDialog& dialog) {
        auto& list = static_cast<CSetMaxCountDlg&>(dialog).List();
        // An index below 0 means that no entry is preselected. It is recorded as "none" to tell it
        // from an entry with an empty text.
        opened = list.currentIndex() < 0 ? QStringLiteral("none") : list.currentText();
        // The entry at index 3 is 40, the value that the module has to report after the accept.
        list.setCurrentIndex(3);
        dialog.accept();
    };
    m_pFrame->OnCommand(CMainFrame::kCmdSetMaxCount);
    EXPECT_EQ(m_Host.TakeLog(), QStringList{QStringLiteral("run:搜索箱号设置")});
    // [DEVICE] COM61=3 is no entry of the list.
    EXPECT_EQ(opened, QStringLiteral("none"));
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM61"), 40);

    // Cancel changes nothing.
    m_Host.onDialog = [&](QDialog& dialog) {
        opened = static_cast<CSetMaxCountDlg&>(dialog).List().currentText();
        dialog.reject();
    };
    m_pFrame->OnCommand(CMainFrame::kCmdSetMaxCount);
    // The stored 40 is an entry of the list, so this time the dialog opens with it selected,
    // unlike the 3 before.
    EXPECT_EQ(opened, QStringLiteral("40"));
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM61"), 40);

    // The engine keeps the new limit too: the orderly close writes it back.
    m_pFrame->close();
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM61"), 40);
    // The choice was made for COM61, so COM62 keeps its own limit of 3 through the close.
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM62"), 3);
}

TEST_F(MainFrameTest, SearchAgainRebuildsTheLineAndSaysSo)
{
    OpenSearched();
    Click(Node(1));
    m_pFrame->OnCommand(CMainFrame::kCmdSearch);
    // Read without waiting: the command sets this text before it returns.
    EXPECT_EQ(Status(), QStringLiteral("正在搜索COM62上联机的测试仪单元!"));
    // The old node already had one child, so the child count alone could be met before the search
    // has done anything. The status moving on from the searching text is what shows the end.
    ASSERT_TRUE(WaitFor([&] { return Node(1)->childCount() == 1 && Status() != QStringLiteral("正在搜索COM62上联机的测试仪单元!"); }));
    EXPECT_EQ(Node(1)->text(0), QStringLiteral("COM62 [共找到1个测试仪]"));
}

TEST_F(MainFrameTest, CloseWithoutRunningChannelsAsksNothingAndRemovesTheMarker)
{
    OpenSearched();
    // The marker is put there by the test so that its removal by the close can be seen.
    WriteWholeFile(m_Dir / "SystemNormalClose.vok", "");
    QSignalSpy destroyed(m_pFrame.get(), &CMainFrame::FrameDestroyed);
    EXPECT_TRUE(m_pFrame->close());
    EXPECT_EQ(m_Host.TakeLog(), QStringList());
    ASSERT_EQ(destroyed.count(), 1);
    EXPECT_EQ(destroyed.at(0).at(0).toInt(), 1);
    EXPECT_FALSE(FileExists(m_Dir / "SystemNormalClose.vok"));
    // The frame object still exists after the close, held by m_pFrame, but its tree does not.
    // Whoever asks for the tree after a close has to expect null.
    EXPECT_EQ(m_pFrame->TreeView(), nullptr);
    EXPECT_NE(ReadWholeFile(CLogFile::Instance().CurrentFileName()).find("---------------- RQ5.2 Destroy!-----------------------------"),
              std::string::npos);
}

TEST_F(MainFrameTest, ACloseBeforeTheLinesOpenKeepsThemShut)
{
    StartLines({{0, 0x68, 1000}}, {});
    MakeFrame();
    EXPECT_TRUE(m_pFrame->close());
    // The lines open after a delay of kOpenDelayMs. Waiting three times as long would let an
    // opening that is still pending take place and show up below.
    QTest::qWait(3 * CMainFrame::kOpenDelayMs);
    EXPECT_TRUE(m_pFrame->Station().TakeSnapshot().lines.empty());
    // No frame reached the simulator, so the line was not even opened and closed again in between.
    EXPECT_EQ(m_First.Statistics().frames, 0u);
}

TEST_F(MainFrameTest, CloseWithRunningChannelsAsksOnceAndNoKeepsThemRunning)
{
    OpenSearched();
    st_UnitChlMask selection;
    // Unit 0 with mask 0x03, which is bits 0 and 1: the first two channels of the first unit.
    selection.Set(0, 0x03);
    ASSERT_TRUE(m_pFrame->Station().Start("COM61", LongChargeJob(), selection, std::wstring(), std::string()));
    // Start() returning true does not mean that a channel runs yet; the line sends the steps
    // afterwards. The close asks its question for running channels, so the test has to wait for
    // one.
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->Station().HasRunningChannel(); }));
    WriteWholeFile(m_Dir / "SystemNormalClose.vok", "");

    m_Host.answerYes = false;
    // close() gives false when the window refuses the close event, as it does after the answer no.
    // Channels, window and marker file must all be as before.
    EXPECT_FALSE(m_pFrame->close());
    EXPECT_EQ(m_Host.TakeLog(), QStringList{QStringLiteral("ask:提示信息:是否确定退出测试仪系统?")});
    EXPECT_TRUE(m_pFrame->Station().HasRunningChannel());
    EXPECT_TRUE(m_pFrame->isVisible());
    EXPECT_TRUE(FileExists(m_Dir / "SystemNormalClose.vok"));

    m_Host.answerYes = true;
    // Created after the refused close, so the count of 1 below belongs to the second close alone.
    QSignalSpy destroyed(m_pFrame.get(), &CMainFrame::FrameDestroyed);
    EXPECT_TRUE(m_pFrame->close());
    EXPECT_EQ(m_Host.TakeLog(), QStringList{QStringLiteral("ask:提示信息:是否确定退出测试仪系统?")});
    EXPECT_EQ(destroyed.count(), 1);
    EXPECT_FALSE(FileExists(m_Dir / "SystemNormalClose.vok"));
    // The units were told to stop, and the stopped line is closed.
    EXPECT_FALSE(m_pFrame->Station().HasRunningChannel());
    // Counts the stop-all frames a simulator has received so far, out of its whole record of
    // frames.
    auto stopAlls = [](const unitsim::CUnitSimulator& sim) {
        int count = 0;
        for (const auto& frame : sim.ReceivedFrames())
            if (frame.command == unitsim::kCmdStopAll) ++count;
        return count;
    };
    // The simulator reads the frame on its own thread: wait for it to arrive.
    EXPECT_TRUE(WaitFor([&] { return stopAlls(m_First) >= 1; }, 5000));
    // Exactly one frame, although COM61 has two units; channels ran on unit 0 alone. COM62 had
    // nothing running and gets none.
    EXPECT_EQ(stopAlls(m_First), 1);
    EXPECT_EQ(stopAlls(m_Second), 0);
}

// A start over the units of a line hands the window its waiting events after
// each unit: the grid refreshes, a close waits for the walk's end, and the
// operator's clicks are dropped meanwhile.
class StartWalkTest : public MainFrameTest {
protected:
    // Four units on COM61 give the start gaps between units in which events are served. COM62 is
    // there as a second node to click during the walk.
    void OpenFourUnits()
    {
        StartLines({{0, 0x68, 1000}, {1, 0x68, 1000}, {2, 0x68, 1000}, {3, 0x68, 1000}}, {{0, 0x68, 1000}});
        MakeFrame();
        ASSERT_TRUE(WaitForUnits());
        ASSERT_TRUE(WaitFor([&] {
            CDockTreeView* tree = m_pFrame->TreeView();
            return tree->topLevelItemCount() == 2 && tree->topLevelItem(0)->childCount() == 4 &&
                   tree->topLevelItem(1)->childCount() == 1;
        }));
    }
    // Starts every channel of COM61 with `during` queued before the walk.
    void StartAll(const std::function<void()>& during)
    {
        // A timer of 0 ms fires as soon as events are next served, and that is inside Start(),
        // between two units. With the frame as context, the call is dropped if the frame is gone
        // by then.
        QTimer::singleShot(0, m_pFrame.get(), during);
        st_UnitChlMask all;
        // 0xFF sets the eight channel bits of a unit, for each of the units 0 to 3.
        for (int u = 0; u < 4; ++u) all.Set(u, 0xFF);
        ASSERT_TRUE(m_pFrame->Station().Start("COM61", LongChargeJob(), all, std::wstring(), std::string()));
    }
    // True while a start is going through the units of COM61. The line must be among the station's
    // devices, since the pointer found is used at once.
    bool Walked() { return m_pFrame->Station().Devices()->FindComDevice("COM61")->IsListWalked(); }
    // Counts units, not channels: any_of gives one true or false for a unit, which adds 1 or 0, so
    // a unit with eight running channels still counts once.
    int RunningUnits()
    {
        SLineView view;
        m_pFrame->Station().TakeLineSnapshot("COM61", view);
        int running = 0;
        for (const SUnitView& unit : view.units)
            running += std::any_of(std::begin(unit.channels), std::end(unit.channels),
                                   [](const SChannelView& channel) { return channel.bRunning; });
        return running;
    }
};

TEST_F(StartWalkTest, AQueuedTimerAndAClickDuringTheStart)
{
    OpenFourUnits();
    // The starting values are ones the checks reject: if the callback did not run, served and
    // walked would stay false and selectedThen would stay "none" instead of empty.
    bool served = false;
    bool walked = false;
    int runningThen = -1;
    std::string selectedThen = "none";
    StartAll([&] {
        served = true;
        walked = Walked();
        runningThen = RunningUnits();
        Click(Node(1));
        selectedThen = m_pFrame->SelectedPort();
    });
    // The timer came between two units of the walk; the click was dropped.
    EXPECT_TRUE(served);
    EXPECT_TRUE(walked);
    // The callback comes before the walk has ended, so the four units cannot all be running yet.
    EXPECT_LT(runningThen, 4);
    EXPECT_EQ(selectedThen, "");
    // The units run once the line has sent their steps after the walk.
    EXPECT_TRUE(WaitFor([&] { return RunningUnits() == 4; }));
    // After the walk the same click selects the line.
    Click(Node(1));
    EXPECT_EQ(m_pFrame->SelectedPort(), "COM62");
}

TEST_F(StartWalkTest, ACloseAskedForDuringTheStartComesOnceTheStartHasEnded)
{
    OpenFourUnits();
    // A channel already runs, so the close that comes after the walk asks
    // first, however soon the line sends the new steps.
    st_UnitChlMask first;
    // Mask 0x01 on unit 0 is a single channel, hence the wait below for exactly one running unit.
    first.Set(0, 0x01);
    ASSERT_TRUE(m_pFrame->Station().Start("COM61", LongChargeJob(), first, std::wstring(), std::string()));
    ASSERT_TRUE(WaitFor([&] { return RunningUnits() == 1; }));
    QSignalSpy destroyed(m_pFrame.get(), &CMainFrame::FrameDestroyed);
    // Starts as true so that a callback that did not run fails the check for a refused close.
    bool closedThen = true;
    StartAll([&] { closedThen = m_pFrame->close(); });
    EXPECT_FALSE(closedThen);
    // Start() has returned, but the postponed close has not happened yet. It comes with the events
    // served by the wait that follows.
    EXPECT_EQ(destroyed.count(), 0);
    ASSERT_TRUE(WaitFor([&] { return destroyed.count() == 1; }, 5000));
    // The log covers both the close refused during the walk and the one carried out after it. One
    // entry means that the first was put off without a question.
    EXPECT_EQ(m_Host.TakeLog(), QStringList{QStringLiteral("ask:提示信息:是否确定退出测试仪系统?")});
    EXPECT_FALSE(m_pFrame->Station().HasRunningChannel());
}

TEST_F(MainFrameTest, HistoryTabTurnsTheMainAreaToTheResultList)
{
    StartLines({}, {});
    MakeFrame();
    CChildFrame& child = m_pFrame->ChildFrame();
    EXPECT_TRUE(child.PaneContainer().isVisible());
    EXPECT_FALSE(child.FindList().isVisible());
    // The dock's own tab bar, as the operator clicks it.
    QTabBar* dockTabs = nullptr;
    // The tab bar of tabbed docks is made by QMainWindow, so it is looked up among the children.
    // Having the frame itself as parent and two tabs tells it from the tab bars deeper in the
    // window.
    for (QTabBar* bar : m_pFrame->findChildren<QTabBar*>())
        if (bar->parentWidget() == m_pFrame.get() && bar->count() == 2) dockTabs = bar;
    ASSERT_NE(dockTabs, nullptr);
    EXPECT_EQ(dockTabs->tabText(0), QStringLiteral("当前"));
    EXPECT_EQ(dockTabs->tabText(1), QStringLiteral("历史"));
    dockTabs->setCurrentIndex(1);
    EXPECT_FALSE(child.PaneContainer().isVisible());
    EXPECT_TRUE(child.FindList().isVisible());
    const QAbstractItemModel* results = child.FindList().model();
    ASSERT_EQ(results->columnCount(), 7);
    EXPECT_EQ(results->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序号"));
    EXPECT_EQ(results->headerData(6, Qt::Horizontal).toString(), QStringLiteral("结束时间"));
    Save(*m_pFrame, QStringLiteral("main_frame_history.png"));
    dockTabs->setCurrentIndex(0);
    EXPECT_TRUE(child.PaneContainer().isVisible());
    EXPECT_FALSE(child.FindList().isVisible());
}

// The result list of the frame asks the station whether a running channel
// writes a file: such a file is neither deleted nor moved, and its row stays.
TEST_F(MainFrameTest, TheResultListKeepsTheFileOfARunningChannel)
{
    // A trash of its own, should a delete get through.
    const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
    // Set up before the variables are changed, so they are put back however the test ends, also
    // when an ASSERT leaves it early.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        // qgetenv gives a null array for a variable that was not set. Such a variable is removed
        // again, since setting it to an empty value would not be the same state.
        data.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", data);
    });
    qputenv("HOME", QByteArray::fromStdString(m_Dir.Path()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_Dir / "share"));
    OpenSearched();
    st_UnitChlMask selection;
    selection.Set(0, 0x01);
    ASSERT_TRUE(m_pFrame->Station().Start("COM61", LongChargeJob(), selection, std::wstring(), std::string()));
    ASSERT_TRUE(WaitFor([&] { return m_pFrame->Station().HasRunningChannel(); }));
    std::vector<std::string> files;
    // One started channel must have written exactly one .vqa file under the data folder of its
    // line; more or fewer would leave open which file is the running one.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Dir / "_COM61/data"))
        if (entry.path().extension() == ".vqa") files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string running = files.front();
    ASSERT_TRUE(m_pFrame->Station().IsRunningChannelFile(running));

    CFindSortListCtrl& list = m_pFrame->ChildFrame().FindList();
    SHistoryRow row;
    row.strName = std::filesystem::path(running).filename();
    // The folder is stored with a slash at its end, while strPath holds the complete path. The row
    // is filled in by hand instead of coming from a search.
    row.strFolder = std::filesystem::path(running).parent_path().string() + "/";
    row.strPath = running;
    list.AppendRows({row});
    m_Host.answerYes = true;
    m_Host.folder = QString::fromStdString(m_Dir / "elsewhere");
    // The target folder exists, so a move cannot fail merely for want of it, and the refusal comes
    // from the running channel.
    std::filesystem::create_directories(m_Dir / "elsewhere");
    const QString refusal =
        QStringLiteral("box:提示信息:%1 正在被运行中的通道写入，不能移动或删除。:stop").arg(QString::fromStdString(running));
    for (auto operation : {CFindSortListCtrl::kDelete, CFindSortListCtrl::kMove}) {
        list.selectRow(0);
        // Empties the log, so that what is read after the operation belongs to this pass.
        m_Host.TakeLog();
        list.FileOperation(operation, m_Host.folder);
        const QStringList log = m_Host.TakeLog();
        ASSERT_FALSE(log.isEmpty()) << operation;
        // Only the last entry is compared, which leaves room for a question asked before the
        // refusal.
        EXPECT_EQ(log.last(), refusal) << operation;
        EXPECT_EQ(list.GetItemCount(), 1) << operation;
        EXPECT_TRUE(FileExists(running)) << operation;
    }
    EXPECT_FALSE(FileExists(m_Dir / ("elsewhere/" + row.strName)));
}

TEST_F(MainFrameTest, PaneTogglesHideAndShowEachPane)
{
    StartLines({}, {});
    MakeFrame();
    QDockWidget& devices = m_pFrame->DevicePane();
    QDockWidget& history = m_pFrame->HistoryPane();
    EXPECT_EQ(m_pFrame->tabifiedDockWidgets(&devices), QList<QDockWidget*>{&history});
    EXPECT_TRUE(devices.isVisible());
    m_pFrame->OnCommand(CMainFrame::kCmdDevicePane);
    EXPECT_FALSE(devices.isVisible());
    EXPECT_TRUE(history.isVisible());
    // The menu is not really opened here, so the signal is sent by hand. The check marks are
    // brought up to date when it arrives.
    Q_EMIT m_pFrame->PaneMenu().aboutToShow();
    const QList<QAction*> items = m_pFrame->PaneMenu().actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    // An item chosen from the drop-down reaches the frame as its command.
    items[0]->trigger();
    EXPECT_TRUE(devices.isVisible());
    // "日志" does nothing and keeps its check, click after click.
    for (int click = 0; click < 2; ++click) {
        // Triggering a checkable action flips its check, and the next aboutToShow has to set it
        // again. Two passes would catch a check that merely alternates.
        items[2]->trigger();
        Q_EMIT m_pFrame->PaneMenu().aboutToShow();
        EXPECT_TRUE(items[2]->isChecked()) << click;
    }
    EXPECT_TRUE(devices.isVisible());
    EXPECT_TRUE(history.isVisible());
}

TEST_F(MainFrameTest, PanesAreDockedAtLeast220WideAndFloat400By270)
{
    StartLines({}, {});
    MakeFrame();
    QTest::qWait(50);
    QDockWidget& devices = m_pFrame->DevicePane();
    EXPECT_EQ(m_pFrame->dockWidgetArea(&devices), Qt::LeftDockWidgetArea);
    // Wider where the tree's texts need it.
    EXPECT_EQ(devices.width(), std::max(220, m_pFrame->TreeView()->WholeTextsWidth()));
    devices.setFloating(true);
    EXPECT_EQ(devices.size(), QSize(400, 270));
}

TEST_F(MainFrameTest, ToolbarHasTheFiveButtonsAndTwoDropDowns)
{
    StartLines({}, {});
    MakeFrame();
    CToolBarCtrlEx& bar = m_pFrame->ToolBar();
    for (int id : {32780, 32781, 32773, 32774, 32772}) {
        QToolButton* button = bar.Button(id);
        // An ASSERT and not an EXPECT, because the lines below use the button.
        ASSERT_NE(button, nullptr) << id;
        EXPECT_GE(button->width(), 23) << id;
        EXPECT_GE(button->height(), 22) << id;
        EXPECT_FALSE(button->toolTip().isEmpty()) << id;
    }
    EXPECT_EQ(bar.iconSize(), QSize(16, 15));
    EXPECT_EQ(bar.Button(32773)->menu(), &m_pFrame->LanguageMenu());
    EXPECT_EQ(bar.Button(32774)->menu(), &m_pFrame->PaneMenu());
    EXPECT_EQ(bar.Button(32780)->menu(), nullptr);
    // One item for each library found. The cast gives both sizes the same signed type for the
    // comparison.
    EXPECT_EQ(m_pFrame->LanguageMenu().actions().size(), qsizetype(_Module.GetLanguages().size()));
    // The about box through its button.
    bar.ButtonAction(32772)->trigger();
    EXPECT_EQ(m_Host.TakeLog(), QStringList{QStringLiteral("run:关于")});
}

TEST_F(MainFrameTest, LanguagePopupListsTheLibrariesAndStoresTheChoiceForTheNextStart)
{
    // The module is the process's: the built-in texts and no libraries again
    // for whatever runs next.
    const auto forget = qScopeGuard([] { _Module.ForgetLanguages(); });
    // The libraries have to lie in the test's folder before FindLanguage() looks for them.
    for (const char* name : {"ZorControlResChinese.so", "ZorControlResEnglish.so"})
        std::filesystem::copy_file(AppPaths::ProgramFolder() + "/" + name, m_Dir / name);
    ASSERT_TRUE(_Module.FindLanguage());
    // No choice yet: the Chinese library's texts are the built-in ones.
    ASSERT_TRUE(_Module.SelectLanguage());
    StartLines({}, {});
    MakeFrame();
    const QList<QAction*> items = m_pFrame->LanguageMenu().actions();
    ASSERT_EQ(items.size(), 2);
    QAction* chinese = items[0];
    QAction* english = items[1];
    EXPECT_EQ(chinese->text(), QStringLiteral("Chinese Simplified"));
    // An item carries its command id: 0x6000 plus the place in the list, so the second language
    // has 0x6001.
    EXPECT_EQ(chinese->data().toInt(), 0x6000);
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_EQ(english->text(), QStringLiteral("English"));
    EXPECT_EQ(english->data().toInt(), 0x6001);
    EXPECT_FALSE(english->isChecked());

    english->trigger();
    EXPECT_EQ(_Module.GetLanguageSetting(), "English");
    EXPECT_TRUE(english->isChecked());
    EXPECT_FALSE(chinese->isChecked());
    // The texts of this run stay.
    EXPECT_EQ(m_pFrame->ChildFrame().Tabs().tabText(0), QStringLiteral("常规显示"));
    // A command of a language without a library changes nothing.
    m_pFrame->OnCommand(0x6005);
    EXPECT_EQ(_Module.GetLanguageSetting(), "English");
    EXPECT_TRUE(english->isChecked());
    // And back.
    chinese->trigger();
    EXPECT_EQ(_Module.GetLanguageSetting(), "Chinese Simplified");
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_FALSE(english->isChecked());
}

TEST_F(MainFrameTest, TabsSwitchTheRefreshAndTheCaption)
{
    StartLines({{0, 0x68, 1000}}, {});
    MakeFrame();
    CChildFrame& child = m_pFrame->ChildFrame();
    QTabWidget& tabs = child.Tabs();
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("常规显示"));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("详细显示"));
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("日志"));
    EXPECT_EQ(child.PaneContainer().Title(), QStringLiteral("常规显示"));

    // For each tab, whether the grid and the list refresh. At most one view does, and on the log
    // tab neither. The order starts away from the current tab 0 and returns to it last, so every
    // step is a real change and the grid refreshes again afterwards.
    struct Case {
        int tab;
        bool grid;
        bool list;
    } cases[] = {{1, false, true}, {2, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        tabs.setCurrentIndex(c.tab);
        EXPECT_EQ(child.UnitView().IsRefreshOn(), c.grid) << c.tab;
        EXPECT_EQ(child.ListView().IsRefreshOn(), c.list) << c.tab;
        EXPECT_EQ(child.PaneContainer().Title(), tabs.tabText(c.tab)) << c.tab;
    }
    // An index without a view changes nothing.
    child.OnSelectView(7);
    EXPECT_TRUE(child.UnitView().IsRefreshOn());
    // The child frame stays.
    EXPECT_FALSE(child.close());
}

} // namespace
