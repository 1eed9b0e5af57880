#pragma once
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "engine/ILineSnapshotSource.h"

class CDockLogView;
class CFindSortListCtrl;
class CMyPaneContainer;
class CWatchListView;
class CWatchUnitView;
class QStatusBar;
class QTabWidget;
class QVBoxLayout;

// The main area of the window: the captioned container with the three tabs
// (unit grid, channel list, event log), the history result list that takes
// its place while the history pane is chosen, and the status bar that serves
// the whole window. It refuses to close: it lives as long as the frame.
class CChildFrame : public QWidget {
    Q_OBJECT
public:
    enum EView { kViewGrid = 0, kViewList = 1, kViewLog = 2 };
    enum EClient { kClientViews = 0, kClientFindList = 1 };

    explicit CChildFrame(ILineSnapshotSource& source, QWidget* parent = nullptr);
    ~CChildFrame() override;

    // The grid and the channel list show a COM line's units; an FTDI line's
    // go to the grid only.
    void ShowComUnits(const std::string& line);
    void ShowUsbUnits(const std::string& line);
    // Only the shown live view refreshes.
    void OnSelectView(int index);
    void SetStatusText(const QString& text);
    // Which of the two clients fills the area: the tabbed views or the
    // history result list.
    void ShowClient(int client);
    // No view refreshes any more (the lines are closing).
    void StopRefresh();

    CWatchUnitView& UnitView() const { return *m_pUnitView; }
    CWatchListView& ListView() const { return *m_pChlList; }
    CDockLogView& LogView() const { return *m_pLogView; }
    CFindSortListCtrl& FindList() const { return *m_pFindList; }
    CMyPaneContainer& PaneContainer() const { return *m_pPaneGrid; }
    QTabWidget& Tabs() const { return *m_pTabs; }
    QStatusBar& StatusBar() const { return *m_pStatusBar; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* m_pLayout = nullptr;
    CMyPaneContainer* m_pPaneGrid = nullptr;
    QTabWidget* m_pTabs = nullptr;
    CWatchUnitView* m_pUnitView = nullptr;
    CWatchListView* m_pChlList = nullptr;
    CDockLogView* m_pLogView = nullptr;
    CFindSortListCtrl* m_pFindList = nullptr;
    QStatusBar* m_pStatusBar = nullptr;
};
