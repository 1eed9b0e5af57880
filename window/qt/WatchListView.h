#pragma once
#include <QTimer>
#include <QTreeWidget>
#include <string>

#include "engine/ILineSnapshotSource.h"

// The channel list of one line: a row per channel, refreshed every 900 ms
// while its tab is shown.
class CWatchListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CWatchListView(ILineSnapshotSource& source, QWidget* parent = nullptr);

    void InitColumns();
    void SetLine(const std::string& line);
    void EnableRefresh(bool on);
    void Refresh();

    bool IsRefreshOn() const { return m_Timer.isActive(); }

private:
    ILineSnapshotSource& m_Source;
    std::string m_strLine;
    QTimer m_Timer;
};
