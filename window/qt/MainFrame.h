#pragma once
#include <QMainWindow>
#include <QString>
#include <map>
#include <string>

#include "WalkEventPump.h"
#include "engine/IStationEvents.h"
#include "engine/QueryDevice.h"
#include "engine/Station.h"
#include "records/Types.h"

class CChildFrame;
class CDockFindDlg;
class CDockTreeView;
class CGridCommands;
class CToolBarCtrlEx;
class QDockWidget;
class QMdiArea;
class QMenu;

// The station's one top-level window: the toolbar, the device and history
// panes tabified in one dock, the child frame with the channel views in the
// main area. It owns the station: it opens the lines once it is shown, asks
// before it closes while tests run, and closes the lines in order.
//
// The station's news comes on any thread; the frame only queues a call of
// DispatchEvents, so every tree and status change happens on its own thread.
class CMainFrame : public QMainWindow, private IStationEvents {
    Q_OBJECT
public:
    // Command ids of the toolbar and its drop-down menus.
    enum ECommand : int {
        kCmdAbout = 32772,
        kCmdLanguage = 32773,
        kCmdPanes = 32774,
        kCmdSetMaxCount = 32780,
        kCmdSearch = 32781,
        kCmdDevicePane = 32783,
        kCmdHistoryPane = 32784,
        kCmdLogPane = 32785,
        kCmdFirstLanguage = 0x6000,
        kCmdLastLanguage = 0x6009,
    };
    // The layout is restored at once, the lines opened this much later.
    static constexpr int kOpenDelayMs = 20;

    explicit CMainFrame(const CQueryDevice::Sources& sources = CQueryDevice::Sources(), QWidget* parent = nullptr);
    ~CMainFrame() override;

    CStation& Station() { return m_Station; }
    CChildFrame& ChildFrame() const { return *m_pChildFrame; }
    // Null once the close has taken the tree down.
    CDockTreeView* TreeView() const { return m_pTreeView; }
    CToolBarCtrlEx& ToolBar() const { return *m_pToolBar; }
    QDockWidget& DevicePane() const { return *m_pDevicePane; }
    QDockWidget& HistoryPane() const { return *m_pHistoryPane; }
    QMenu& PaneMenu() const { return *m_pPaneMenu; }
    QMenu& LanguageMenu() const { return *m_pLangMenu; }

    u32 SelectedNode() const { return m_dwSelNode; }
    const std::string& SelectedPort() const { return m_strSelPort; }

    void SetStatusText(const QString& text);
    // The commands of the toolbar and its menus, by id.
    void OnCommand(int id);
    // The docking box's tab: 0 the device pane (the channel views fill the
    // main area), 1 the history pane (the result list does).
    void OnShowView(int index);
    void OnDeviceNodeClick(const std::string& text, u32 nodeId);
    void UpdateTreeNode(const std::string& line, int kind);
    void ClearDeviceNode(const std::string& line);

Q_SIGNALS:
    // The frame is gone in order (the marker deleted): the loop ends with
    // this code.
    void FrameDestroyed(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // --- IStationEvents ---
    void OnEventsWaiting() override;
    void OnStatusText(const std::string& text) override;
    void OnLineSearched(const std::string& line, int kind) override;
    void OnLineCleared(const std::string& line) override;
    void OnUnitsRestored(const std::string& line, int unitCount) override;
    void OnLineClosed(const std::string& line) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

    void CreateToolBar();
    void CreateDockPanes();
    void FillLanguageMenu(const std::map<u8, std::string>& languages, u8 current);
    void OnRestoreLayout();
    void OnOpenDevices();
    void OnSetMaxCount();
    void OnSearch();
    void OnAppAbout();
    void OnLanguage(int id);
    void TogglePane(QDockWidget& pane);
    void UpdatePaneMenu();
    // The line of a USB node (bits 0-23 of its id); empty when none.
    std::string UsbLineAt(int index);
    bool OnClose();
    void OnDestroy();

    CStation m_Station;
    // Handles the window's events between the units of a long start.
    CWalkEventPump m_WalkPump;
    CChildFrame* m_pChildFrame = nullptr;
    CGridCommands* m_pGridCommands = nullptr;
    QMdiArea* m_pMdiArea = nullptr;
    CToolBarCtrlEx* m_pToolBar = nullptr;
    QMenu* m_pLangMenu = nullptr;
    QMenu* m_pPaneMenu = nullptr;
    CDockTreeView* m_pTreeView = nullptr;
    // The docked width of the panes.
    int m_nDockWidth = 0;
    CDockFindDlg* m_pFindDlg = nullptr;
    QDockWidget* m_pDevicePane = nullptr;
    QDockWidget* m_pHistoryPane = nullptr;
    std::string m_strSelPort;
    u32 m_dwSelNode = 0;
    bool m_bClosed = false;
    // A close asked for during a walk waits for the walk's end.
    bool m_bCloseAfterWalk = false;
};
