#pragma once
#include <QTimer>
#include <QTreeWidget>
#include <string>

#include "engine/ILineSnapshotSource.h"

// The channel list: one row per channel of the bound line, refreshed every
// 900 ms from the line's snapshot while the refresh is on. Only the cells
// whose text changed are rewritten.
class CWatchListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CWatchListView(ILineSnapshotSource& source, QWidget* parent = nullptr);

    // The nine columns with their titles, widths and sort types; once.
    void InitColumns();
    // Binds the view to a line and fills its rows; an empty name unbinds the
    // view and keeps the rows.
    void SetLine(const std::string& line);
    // On starts the 900 ms refresh, off stops it.
    void EnableRefresh(bool on);
    // Rewrites the changed cells of every row from a fresh snapshot.
    void Refresh();
    bool IsRefreshOn() const { return m_bRefresh; }

private:
    void FillRows();
    // Widens `column` (never narrows it) so that `text` shows whole.
    void WidenFor(int column, const QString& text);
    void OnTimer();

    ILineSnapshotSource& m_source;
    std::string m_strLine;
    bool m_bRefresh = false;
    QTimer m_timer;
};
