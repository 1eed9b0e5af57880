#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "../editors_qt/RecordingHost.h"
#include "records/ResString.h"
#include "window/GridGeometry.h"
#include "window/qt/WatchUnitView.h"

namespace {

// Lines of plain values, as the station would hand them out.
class FixtureSource : public ILineSnapshotSource {
public:
    bool TakeLineSnapshot(const std::string& line, SLineView& view) override
    {
        ++takes;
        const auto it = lines.find(line);
        if (it == lines.end()) return false;
        view = it->second;
        return true;
    }
    std::map<std::string, SLineView> lines;
    int takes = 0;
};

class RecordingTarget : public IGridCommandTarget {
public:
    void OnGridCommand(int commandId, const SGridCommandContext& context) override
    {
        ids.push_back(commandId);
        contexts.push_back(context);
    }
    std::vector<int> ids;
    std::vector<SGridCommandContext> contexts;
};

void Put(char (&field)[16], const std::string& text)
{
    const size_t n = std::min(text.size(), sizeof(field) - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

enum class State { Charge, Discharge, Rest, Idle, Finished, Stopped, Protected };

void SetChannel(SChannelView& channel, State state, int seed)
{
    st_ChlDisplay& d = channel.display;
    d = st_ChlDisplay{};
    d.nCycleNo = static_cast<u32>(1 + seed % 3);
    Put(d.szVoltage, "3." + std::to_string(1000 + seed * 37 % 9000));
    Put(d.szCurrent, std::to_string(500 + seed * 13 % 500) + ".0");
    Put(d.szCapacity, std::to_string(1200 + seed * 91 % 3000) + ".5");
    const bool running = state == State::Charge || state == State::Discharge || state == State::Rest;
    channel.bRunning = running;
    d.bWorking = running;
    d.byStepKind = state == State::Charge ? 1 : state == State::Discharge ? 2 : state == State::Rest ? 3 : 0;
    if (running || state == State::Idle) return;
    d.byEndMonth = 11;
    d.byEndDay = static_cast<u8>(1 + seed % 28);
    const u32 text = state == State::Finished ? 413 : state == State::Protected ? 414 : 415;
    Put(d.szStatus, LoadResString(text));
    d.bFinished = state == State::Finished;
    d.bStopped = state == State::Stopped;
    d.bProtected = state == State::Protected;
}

SUnitView MakeUnit(int index, u8 address, u32 firmware, u32 volts, u32 milliamps, const std::vector<State>& states)
{
    SUnitView unit;
    unit.nIndex = index;
    unit.byAddress = address;
    unit.nFirmware = firmware;
    unit.nVoltRange = volts;
    unit.nCurRange = milliamps;
    unit.bHasChannels = true;
    for (int k = 0; k < 8; ++k) SetChannel(unit.channels[k], states[static_cast<size_t>(k) % states.size()], index * 8 + k);
    return unit;
}

SLineView MakeLine(const std::string& name, int units)
{
    SLineView line;
    line.strName = name;
    line.bConnected = true;
    line.bSampling = true;
    using S = State;
    const std::vector<std::vector<State>> patterns = {
        {S::Charge, S::Discharge, S::Rest, S::Idle, S::Finished, S::Stopped, S::Protected, S::Charge},
        {S::Idle},
        {S::Discharge, S::Finished, S::Charge, S::Stopped},
        {S::Protected, S::Rest},
    };
    const u32 ranges[] = {20000, 500, 5000, 100000};
    for (int i = 0; i < units; ++i)
        line.units.push_back(MakeUnit(i, static_cast<u8>(i * 2), i % 2 ? 0x68 : 0x67, 5, ranges[i % 4], patterns[static_cast<size_t>(i) % 4]));
    return line;
}

QPoint CellCentre(int row, int col) { return QPoint(80 * col + 40, 90 * row + 45); }
// A point lower in the cell, so that a band within one row has a height.
QPoint CellLow(int row, int col) { return QPoint(80 * col + 40, 90 * row + 70); }

} // namespace

class WatchUnitViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        source.lines["COM1"] = MakeLine("COM1", 4);
        view.resize(800, 420);
        view.SetCommandTarget(&target);
        view.show();
        view.SetLine("COM1");
        view.Refresh();
    }
    QWidget* Port() { return view.viewport(); }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys = {})
    {
        QTest::mousePress(Port(), Qt::LeftButton, keys, from);
        QTest::mouseMove(Port(), (from + to) / 2);
        QTest::mouseMove(Port(), to);
        QTest::mouseRelease(Port(), Qt::LeftButton, keys, to);
    }
    void RightClick(QPoint at)
    {
        QTest::mousePress(Port(), Qt::RightButton, {}, at);
        QTest::mouseRelease(Port(), Qt::RightButton, {}, at);
    }

    FixtureSource source;
    RecordingHost host;
    RecordingTarget target;
    CWatchUnitView view{source};
};

TEST_F(WatchUnitViewTest, MouseSelectsByBandCtrlAndShift)
{
    Drag(CellCentre(0, 1), CellLow(1, 2));
    EXPECT_EQ(view.Selection().Get(0), 0x06);
    EXPECT_EQ(view.Selection().Get(1), 0x06);

    // A plain click without movement selects nothing.
    QTest::mouseClick(Port(), Qt::LeftButton, {}, CellCentre(2, 5));
    EXPECT_EQ(view.Selection().Get(0), 0);
    EXPECT_EQ(view.Selection().Get(1), 0);
    EXPECT_EQ(view.Selection().Get(2), 0);

    // Ctrl toggles one cell.
    Drag(CellCentre(0, 0), CellLow(0, 2));
    QTest::mouseClick(Port(), Qt::LeftButton, Qt::ControlModifier, CellCentre(0, 1));
    EXPECT_EQ(view.Selection().Get(0), 0x05);

    // Shift after a plain click adds the cells from that click to the release.
    QTest::mouseClick(Port(), Qt::LeftButton, {}, CellCentre(1, 6));
    QTest::mouseClick(Port(), Qt::LeftButton, Qt::ControlModifier, CellCentre(0, 0));
    Drag(CellCentre(2, 7), CellCentre(2, 7), Qt::ShiftModifier);
    EXPECT_EQ(view.Selection().Get(0), 0x01);
    EXPECT_EQ(view.Selection().Get(1), 0xC0);
    EXPECT_EQ(view.Selection().Get(2), 0xC0);

    // Escape during a drag leaves the band as it stood.
    QTest::mousePress(Port(), Qt::LeftButton, {}, CellCentre(3, 0));
    QTest::mouseMove(Port(), CellLow(3, 3));
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, CellLow(3, 6));
    EXPECT_EQ(view.Selection().Get(3), 0x0F);
}

TEST_F(WatchUnitViewTest, RightClickSelectsTheUnselectedCellAndShowsItsMenu)
{
    Drag(CellCentre(1, 0), CellLow(1, 2)); // idle channels of unit 1
    ASSERT_EQ(view.Selection().Get(1), 0x07);
    RightClick(CellCentre(0, 0));             // charging, not selected
    EXPECT_EQ(view.Selection().Get(0), 0x01);
    EXPECT_EQ(view.Selection().Get(1), 0x00);
    EXPECT_EQ(view.CommandCell(), (SGridCell{0, 0}));
    EXPECT_EQ(host.TakeLog(), QStringList{QStringLiteral(
                                  "menu:~启动|~批号启动|停止|~接续|跳转|迁移|重置工步|复制工步|通道信息|备份设置|即时备份|导出Excel|打开数据")});

    // On a selected cell the selection stays; with a running one beside the
    // idle clicked one, starting is gray.
    QTest::mouseClick(Port(), Qt::LeftButton, Qt::ControlModifier, CellCentre(0, 3));
    RightClick(CellCentre(0, 3));
    EXPECT_EQ(view.Selection().Get(0), 0x09);
    EXPECT_EQ(host.TakeLog(), QStringList{QStringLiteral(
                                  "menu:~启动|~批号启动|停止|接续|~跳转|迁移|重置工步|复制工步|~通道信息|备份设置|即时备份|导出Excel|~打开数据")});

    // Off the cells: no menu, the selection stays.
    RightClick(QPoint(700, 20));
    EXPECT_TRUE(host.TakeLog().isEmpty());
    EXPECT_EQ(view.Selection().Get(0), 0x09);
}

namespace {

// Binds the grid to another line while the menu is up, as a tree click
// during the menu would.
class RebindingHost : public RecordingHost {
public:
    explicit RebindingHost(CWatchUnitView& view)
        : m_view(view)
    {
    }
    QAction* RunMenu(QMenu& menu, const QPoint& at) override
    {
        m_view.SetLine("COM2");
        return RecordingHost::RunMenu(menu, at);
    }

private:
    CWatchUnitView& m_view;
};

} // namespace

TEST_F(WatchUnitViewTest, CommandActsOnTheLineBoundWhenTheMenuOpened)
{
    source.lines["COM2"] = MakeLine("COM2", 1);
    RebindingHost rebinding(view);
    rebinding.menuChoice = QStringLiteral("停止");
    Drag(CellCentre(2, 0), CellLow(2, 2));
    RightClick(CellCentre(2, 2)); // charging, selected with two others

    ASSERT_EQ(target.ids, std::vector<int>{32787});
    const SGridCommandContext& context = target.contexts[0];
    EXPECT_EQ(context.strLine, "COM1");
    EXPECT_EQ(context.selection.Get(2), 0x07);
    EXPECT_EQ(context.nRow, 2);
    EXPECT_EQ(context.nCol, 2);
    EXPECT_EQ(context.line.units.size(), 4u);

    // A gray item does nothing.
    rebinding.menuChoice = QStringLiteral("启动");
    view.SetLine("COM1");
    view.Refresh();
    RightClick(CellCentre(0, 0));
    EXPECT_EQ(target.ids.size(), 1u);
}

TEST_F(WatchUnitViewTest, LineStillSearchingIsGreyAndHasNoMenu)
{
    source.lines["COM3"] = MakeLine("COM3", 2);
    source.lines["COM3"].bSampling = false;
    view.SetLine("COM3");
    view.Refresh();
    EXPECT_EQ(view.UnitCount(), 0);
    RightClick(CellCentre(0, 0));
    EXPECT_TRUE(host.TakeLog().isEmpty());
    const QImage picture = Port()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(40, 45), QColor(192, 192, 192));

    // The search ends: the next refresh shows the units found.
    source.lines["COM3"].bSampling = true;
    view.Refresh();
    EXPECT_EQ(view.UnitCount(), 2);
}

TEST_F(WatchUnitViewTest, UnitsAddedAfterBindingAreAdoptedAtTheNextRefresh)
{
    EXPECT_EQ(view.UnitCount(), 4);
    const int before = view.verticalScrollBar()->maximum();
    SLineView& line = source.lines["COM1"];
    for (int i = 4; i < 12; ++i) line.units.push_back(MakeUnit(i, static_cast<u8>(i), 0x68, 5, 1000, {State::Idle}));
    view.Refresh();
    EXPECT_EQ(view.UnitCount(), 12);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 12 * 99 - view.viewport()->height());
    EXPECT_GT(view.verticalScrollBar()->maximum(), before);

    // Refresh is off while another tab is shown.
    view.EnableRefresh(false);
    EXPECT_FALSE(view.IsRefreshOn());
    view.EnableRefresh(true);
    EXPECT_TRUE(view.IsRefreshOn());
}

TEST_F(WatchUnitViewTest, IndicatorsGrowOneStepPerRefresh)
{
    // Cell (0,0) charges, cell (0,1) discharges. After SetUp's refresh the
    // next paint is phase 1: 8 rows show.
    ASSERT_EQ(view.AnimPhase(), 1);
    const QColor grey(192, 192, 192);
    const int ix = CGridGeometry::kIndicatorLeft + 2;
    auto shownRows = [&](int col) {
        const QImage picture = Port()->grab().toImage();
        std::string rows;
        for (int y = 11; y < 23; ++y) rows += picture.pixelColor(80 * col + ix, y) == grey ? '.' : '#';
        return rows;
    };
    EXPECT_EQ(shownRows(0), "########....");
    EXPECT_EQ(shownRows(1), "....########");
    view.Refresh();
    EXPECT_EQ(shownRows(0), "############");
    view.Refresh();
    EXPECT_EQ(shownRows(0), "####........");
    EXPECT_EQ(shownRows(1), "........####");
}

TEST_F(WatchUnitViewTest, ScreenshotOfTheGrid)
{
    // Long labels and cycle numbers share the cell's top line.
    SLineView& line = source.lines["COM1"];
    const u8 addresses[] = {9, 99, 124, 249};
    for (size_t i = 0; i < line.units.size(); ++i) {
        line.units[i].byAddress = addresses[i];
        for (int k = 0; k < 8; ++k) line.units[i].channels[k].display.nCycleNo = k < 3 ? 1 : k < 6 ? 12 : 123;
    }
    // The first unit has a 20 A range: its second channel discharges with a
    // five-digit current, its third with a negative current of four digits.
    Put(line.units[0].channels[1].display.szCurrent, "-15000.0");
    Put(line.units[0].channels[1].display.szCapacity, "123456.7");
    line.units[0].channels[2].display.byStepKind = 2;
    Put(line.units[0].channels[2].display.szCurrent, "-1000.1");
    Drag(CellCentre(1, 2), CellLow(2, 3));
    view.Refresh();
    // The value window's frame (one pixel round it) stays as the cell's
    // bitmap draws it: no value runs over it.
    const QImage cells = Port()->grab().toImage();
    for (int col : {1, 2}) {
        for (int y = 25; y <= 78; ++y) {
            for (int x : {16, 68}) {
                EXPECT_EQ(cells.pixelColor(80 * col + x, y), cells.pixelColor(x, y))
                    << "cell " << col << " x " << x << " y " << y;
            }
        }
    }
    const QString folder = QStringLiteral(ZOR_ARTIFACT_DIR);
    QDir().mkpath(folder);
    const QImage picture = view.grab().toImage();
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/grid.png")));
    // A selected cell has its yellow frame.
    EXPECT_EQ(view.viewport()->grab().toImage().pixelColor(80 * 2 + 40, 90 * 1 + 1), QColor(255, 255, 0));
}
