#pragma once
#include <QTimer>
#include <QWidget>
#include <string>

#include "engine/ILineSnapshotSource.h"
#include "engine/UnitChlMask.h"

class IGridCommandTarget;

// The channel grid of one line: one row per unit, a cell per channel,
// refreshed every 900 ms from the line's snapshot while its tab is shown.
class CWatchUnitView : public QWidget {
    Q_OBJECT
public:
    explicit CWatchUnitView(ILineSnapshotSource& source, QWidget* parent = nullptr);

    void SetLine(const std::string& line);
    void EnableRefresh(bool on);
    void Refresh();
    void SetCommandTarget(IGridCommandTarget* target) { m_pTarget = target; }
    const st_UnitChlMask& Selection() const { return m_SelMask; }

    bool IsRefreshOn() const { return m_Timer.isActive(); }
    int UnitCount() const { return int(m_View.units.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ILineSnapshotSource& m_Source;
    IGridCommandTarget* m_pTarget = nullptr;
    std::string m_strLine;
    SLineView m_View;
    st_UnitChlMask m_SelMask{};
    QTimer m_Timer;
};
