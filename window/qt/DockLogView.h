#pragma once
#include <QTreeWidget>

#include "records/IEventSink.h"

// The event pane: the events of the run, the newest first. Rows come from
// any thread and are queued to the user-interface thread.
class CDockLogView : public QTreeWidget, public IEventSink {
    Q_OBJECT
public:
    explicit CDockLogView(QWidget* parent = nullptr);

    void InitColumns();
    void AddLogItem(u64 time, u32 code, const std::string& text) override;
};
