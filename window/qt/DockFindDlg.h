#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "window/HistorySearchRunner.h"

class CEditBrowserCtrl;
class CFindSortListCtrl;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The history pane: a folder, optional unit and channel numbers and a choice
// of creation dates; its search finds the test data files under the folder
// on a worker thread and fills the child frame's result list in batches,
// with the progress and the count in the status bar. The button stops a
// running search; a new search or the pane's end stops and joins it.
class CDockFindDlg : public QWidget {
    Q_OBJECT
public:
    // The rows taken from the worker at a time: small enough that the
    // window never waits long for the list.
    static constexpr size_t kRowsPerTake = 1000;

    explicit CDockFindDlg(QWidget* parent = nullptr);
    ~CDockFindDlg() override;

    // The child frame's result list (not owned) and status bar text.
    void SetResultList(CFindSortListCtrl* list);
    void SetStatusSink(std::function<void(const QString&)> sink) { m_StatusSink = std::move(sink); }

    bool IsSearching() const { return m_bSearching; }
    // The search button: starts a search, or stops the one that runs.
    void OnSearch();
    void OnDateChoice(int id);
    // Stops a running search and waits for its worker (the window closes).
    void StopSearch();

Q_SIGNALS:
    // A search began: the main area should show the result list.
    void showResultList();

private:
    void OnBrowse();
    void OnRowsWaiting();
    void SetStatus(const QString& text);
    // "%d items found" with the rows of the result list.
    void ShowCount();

    CEditBrowserCtrl* m_wndFolder;
    QLineEdit* m_unitEdit;
    QLineEdit* m_chlEdit;
    QRadioButton* m_dateButtons[5];
    QDateEdit* m_fromDate;
    QDateEdit* m_toDate;
    QPushButton* m_searchButton;

    // Not owned; cleared by Qt if the list goes before the pane.
    QPointer<CFindSortListCtrl> m_pResultList;
    std::function<void(const QString&)> m_StatusSink;
    bool m_bSearching = false;
    int m_nDateChoice = 1038;
    CHistorySearchRunner m_Runner;
};
