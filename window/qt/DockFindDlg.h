#pragma once
#include <QString>
#include <QWidget>
#include <functional>

class CFindSortListCtrl;

// The history search pane: where and what to search for data files. It
// fills the child frame's result list and tells its progress on the status
// bar.
class CDockFindDlg : public QWidget {
    Q_OBJECT
public:
    explicit CDockFindDlg(QWidget* parent = nullptr);

    void SetResultList(CFindSortListCtrl* list) { m_pResultList = list; }
    void SetStatusSink(std::function<void(const QString&)> sink) { m_StatusSink = std::move(sink); }
    bool IsSearching() const { return false; }
    void StopSearch() {}

Q_SIGNALS:
    // A search begins: its results want to be seen.
    void showResultList();

private:
    CFindSortListCtrl* m_pResultList = nullptr;
    std::function<void(const QString&)> m_StatusSink;
};
