#pragma once
#include <QTreeWidget>
#include <mutex>
#include <vector>

#include "records/IEventSink.h"
#include "window/EventLogRows.h"

// The event pane: every event the event log records in this run, newest
// first, with its date, time, code and text.
//
// Events arrive on the threads that record them, often under a line's engine
// lock: AddLogItem only queues the row and returns, and the rows are added
// on the user-interface thread. The frame registers the pane with
// CEventLog::SetEventSink and removes it before the pane goes.
class CDockLogView : public QTreeWidget, public IEventSink {
    Q_OBJECT
public:
    explicit CDockLogView(QWidget* parent = nullptr);

    // The four columns, their widths from the current client width.
    void InitColumns();

    // Any thread; never waits for the user-interface thread.
    void AddLogItem(u64 time, u32 code, const std::string& text) override;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void AddPendingRows();
    void SetColumnWidths();

    std::mutex m_pendingLock;
    std::vector<CEventLogRows::RowTexts> m_pending; // under m_pendingLock
    bool m_bQueued = false;                         // under m_pendingLock
};
