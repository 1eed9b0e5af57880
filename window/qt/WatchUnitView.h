#pragma once
#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "CellRectTracker.h"
#include "engine/ILineSnapshotSource.h"
#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"
#include "window/GridCellModel.h"
#include "window/GridSelection.h"
#include "window/IGridCommandTarget.h"

class QMenu;

// The channel grid of one line: a row of eight channel cells and a unit
// panel per unit. Every 900 ms (while its tab is shown) it takes the line's
// snapshot, formats what changed and repaints the cells in view and the
// running channels' indicators; painting only draws from that snapshot.
// The operator selects cells by dragging, Ctrl-click and Shift-drag, and
// runs commands from the context menu on the line the menu was opened on.
class CWatchUnitView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CWatchUnitView(ILineSnapshotSource& source, QWidget* parent = nullptr);
    ~CWatchUnitView() override;

    void SetLine(const std::string& line);
    void EnableRefresh(bool on);
    void Refresh();
    void SetCommandTarget(IGridCommandTarget* target) { m_pTarget = target; }
    const st_UnitChlMask& Selection() const { return m_selection.Mask(); }

    // What the view shows now, for the window's status and its tests.
    bool IsRefreshOn() const { return m_bRefresh; }
    int AnimPhase() const { return m_nAnimPhase; }
    int UnitCount() const { return m_nUnitCount; }
    SGridCell CommandCell() const { return {m_nCurRow, m_nCurCol}; }

    // From the cell tracker.
    void OnBandChanged(const SGridRect& clientBand);
    void OnTrackEnd();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SCell {
        SGridCellPaint paint;
        std::vector<QString> texts;
        // The label and the cycle number share the top line: a long label
        // moves left, and when both still do not fit they are drawn narrower.
        int nLabelLeft = 28;
        qreal topStretch = 1.0;
        // The texts the fit was made for (values change far more often).
        QString fittedLabel;
        QString fittedCycle;
    };
    void FitTopLine(SCell& cell) const;

    void TakeSnapshot();
    void Rebuild(bool invalidateAll);
    void UpdateScrollRanges();
    QPoint Offset() const;
    std::optional<SGridCell> CellAt(QPoint client) const;
    void UpdateCell(const SGridCell& cell);
    void ShowPopupMenu(QPoint client, const SGridCell& cell);
    void DrawCell(QPainter& painter, int row, int col) const;
    void DrawUnitPanel(QPainter& painter, int row) const;

    ILineSnapshotSource& m_source;
    IGridCommandTarget* m_pTarget = nullptr;
    std::string m_line;
    SLineView m_view;
    int m_nUnitCount = 0;
    std::vector<SCell> m_cells;                      // row * 8 + column
    struct SPanel {
        std::array<QString, 4> lines;
        // Below 1 for a line wider than the panel: drawn narrower to fit.
        std::array<qreal, 4> stretch{1, 1, 1, 1};
    };
    std::vector<SPanel> m_panels;                    // per row
    CGridSelection m_selection;
    int m_nClickRow = 0;
    int m_nClickCol = 0;
    int m_nCurRow = 0;
    int m_nCurCol = 0;
    std::optional<QPoint> m_ptAnchor; // content point of the last plain click
    bool m_bRefresh = false;
    int m_nAnimPhase = 0;
    bool m_bTracking = false;
    bool m_bShift = false;
    bool m_bCtrl = false;
    CCellRectTracker m_Tracker;
    QTimer m_timer;
    QFont m_font;
    QFontMetrics m_metrics{m_font};
    QPixmap m_bmpActive;
    QPixmap m_bmpIdle;
    QPixmap m_bmpPanel;
    QPixmap m_bmpDischarge;
    QPixmap m_bmpCharge;
};
