/*
 * Lays out the history search form and runs one search at a time from it. OnSearch turns the
 * fields into file options and a filter, empties the result list and starts the runner. The
 * runner's callback comes on the worker thread and merely queues OnRowsWaiting, which takes the
 * rows in batches on the user-interface thread until a take reports the end. m_bSearching is set
 * and cleared on that thread; it decides whether the button starts or stops a search and whether
 * the count may replace the progress text.
 */
#include "DockFindDlg.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "FindSortListCtrl.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/EditBrowserCtrl.h"
#include "editors/qt/IDialogHost.h"
#include "records/ZorAppModule.h"
#include "window/HistoryFilter.h"
#include "window/HistoryStrings.h"
#include "window/TextFormat.h"

namespace {

QString Text(u32 id, const std::vector<std::string>& args = {})
{
    return QString::fromStdString(FormatText(LoadResString(id), args));
}

// A date as one number, so that comparing numbers compares dates: 5 March 2024 gives 2024 * 10000
// + 3 * 100 + 5 = 20240305.
int DateNumber(const QDate& date) { return date.year() * 10000 + date.month() * 100 + date.day(); }

} // namespace

CDockFindDlg::CDockFindDlg(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(new QLabel(DialogText::Load(HistoryStrings::kLookIn), this));
    m_wndFolder = new CEditBrowserCtrl(this);
    m_wndFolder->setObjectName(QStringLiteral("folder"));
    layout->addWidget(m_wndFolder);

    auto* unitGroup = new QGroupBox(DialogText::Load(HistoryStrings::kUnitChlGroup), this);
    auto* unitGrid = new QGridLayout(unitGroup);
    m_unitEdit = new QLineEdit(unitGroup);
    m_unitEdit->setObjectName(QStringLiteral("unit"));
    m_chlEdit = new QLineEdit(unitGroup);
    m_chlEdit->setObjectName(QStringLiteral("channel"));
    unitGrid->addWidget(new QLabel(DialogText::Load(HistoryStrings::kUnitNo), unitGroup), 0, 0);
    unitGrid->addWidget(m_unitEdit, 0, 1);
    unitGrid->addWidget(new QLabel(DialogText::Load(HistoryStrings::kChlNo), unitGroup), 1, 0);
    unitGrid->addWidget(m_chlEdit, 1, 1);
    unitGrid->setColumnStretch(1, 1);
    layout->addWidget(unitGroup);

    auto* timeGroup = new QGroupBox(DialogText::Load(HistoryStrings::kTimeGroup), this);
    auto* timeGrid = new QGridLayout(timeGroup);
    auto* buttons = new QButtonGroup(this);
    const u32 texts[5] = {HistoryStrings::kAnyDate, HistoryStrings::kLastWeek, HistoryStrings::kLastMonth,
                          HistoryStrings::kLastYear, HistoryStrings::kBetween};
    // The position in texts makes the button's id, kAnyDate + i, so the order of texts has to
    // match the order of the date constants: the last one must come out as kBetween, which
    // OnDateChoice tests for.
    for (int i = 0; i < 5; ++i) {
        m_dateButtons[i] = new QRadioButton(DialogText::Load(texts[i]), timeGroup);
        m_dateButtons[i]->setObjectName(QStringLiteral("date%1").arg(SHistoryCriteria::kAnyDate + i));
        buttons->addButton(m_dateButtons[i], SHistoryCriteria::kAnyDate + i);
        timeGrid->addWidget(m_dateButtons[i], i, 0, 1, 3);
    }
    // idClicked comes from the operator's clicks, not from setChecked, so the code can set the
    // buttons without calling OnDateChoice.
    connect(buttons, &QButtonGroup::idClicked, this, &CDockFindDlg::OnDateChoice);
    const QDate today = QDate::currentDate();
    m_fromDate = new QDateEdit(today, timeGroup);
    m_fromDate->setObjectName(QStringLiteral("from"));
    m_toDate = new QDateEdit(today, timeGroup);
    m_toDate->setObjectName(QStringLiteral("to"));
    for (QDateEdit* edit : {m_fromDate, m_toDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    // Grid rows 0 to 4 hold the radio buttons, each across three columns; the two dates follow in
    // rows 5 and 6, set in by the otherwise empty column 0.
    timeGrid->addWidget(new QLabel(DialogText::Load(HistoryStrings::kFrom), timeGroup), 5, 1, Qt::AlignRight);
    timeGrid->addWidget(m_fromDate, 5, 2);
    timeGrid->addWidget(new QLabel(DialogText::Load(HistoryStrings::kTo), timeGroup), 6, 1, Qt::AlignRight);
    timeGrid->addWidget(m_toDate, 6, 2);
    timeGrid->setColumnMinimumWidth(0, 12);
    timeGrid->setColumnStretch(2, 1);
    layout->addWidget(timeGroup);

    m_searchButton = new QPushButton(DialogText::Load(HistoryStrings::kSearch), this);
    m_searchButton->setObjectName(QStringLiteral("search"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_searchButton);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
    connect(m_searchButton, &QPushButton::clicked, this, &CDockFindDlg::OnSearch);
    connect(m_wndFolder, &CEditBrowserCtrl::browseClicked, this, [this](QLineEdit*) { OnBrowse(); });

    // The first choice is checked without a click, so the matching state, the stored choice and
    // the two disabled date fields, is set by hand as well.
    m_dateButtons[0]->setChecked(true);
    m_nDateChoice = SHistoryCriteria::kAnyDate;
    m_wndFolder->setText(QString::fromStdString(_Module.GetSearchPath()));
    m_fromDate->setEnabled(false);
    m_toDate->setEnabled(false);
}

// The worker's callback uses this object, so the worker is joined while the members still exist.
CDockFindDlg::~CDockFindDlg() { StopSearch(); }

void CDockFindDlg::SetResultList(CFindSortListCtrl* list)
{
    m_pResultList = list;
    // The count follows the rows: a file trashed or moved takes its row
    // along, also when the search ended while the operator was asked. During
    // a search the progress stands there until its count follows.
    if (list)
        connect(list->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
            // A new search empties the list by a model reset, which sends no rowsRemoved, so it
            // does not pass through here.
            if (!m_bSearching) ShowCount();
        });
}

void CDockFindDlg::ShowCount()
{
    const int count = m_pResultList ? m_pResultList->GetItemCount() : 0;
    SetStatus(Text(HistoryStrings::kItemsFound, {std::to_string(count)}));
}

void CDockFindDlg::StopSearch() { m_Runner.StopAndJoin(); }

void CDockFindDlg::SetStatus(const QString& text)
{
    if (m_StatusSink) m_StatusSink(text);
}

void CDockFindDlg::OnBrowse()
{
    // Only a picked folder is stored as the search path. OnSearch reads the field itself, so a
    // typed folder is searched without being stored here.
    const QString folder = DialogHost().PickFolder(this);
    if (folder.isEmpty()) return;
    m_wndFolder->setText(folder);
    _Module.SetSearchPath(folder.toStdString());
}

void CDockFindDlg::OnDateChoice(int id)
{
    // The method can also be called with an id directly, so the buttons are brought in line with
    // it; after a click they already are.
    for (int i = 0; i < 5; ++i) m_dateButtons[i]->setChecked(SHistoryCriteria::kAnyDate + i == id);
    m_nDateChoice = id;
    const bool between = id == SHistoryCriteria::kBetween;
    m_fromDate->setEnabled(between);
    m_toDate->setEnabled(between);
}

void CDockFindDlg::OnSearch()
{
    // The flag stays set until OnRowsWaiting has taken the finishing batch, so more clicks before
    // then just ask for the stop again and cannot start a second search.
    if (m_bSearching) {
        // The worker ends after the entry at hand; its last rows and the
        // count follow as usual.
        m_Runner.Stop();
        return;
    }
    CFindOptions options;
    options.strBaseFolder = m_wndFolder->text().toStdString();
    options.strFileMask = "*.vqa";
    options.bSubfolders = true;
    options.nOptions = CFindOptions::kAttributes;
    options.nAttributes = CFindOptions::kAttrFile;

    SHistoryCriteria criteria;
    criteria.nUnit = CHistoryFilter::NumberOfText(m_unitEdit->text().toStdString());
    criteria.nChl = CHistoryFilter::NumberOfText(m_chlEdit->text().toStdString());
    criteria.nDateChoice = m_nDateChoice;
    // Both dates are handed over for each choice, even while their fields are disabled;
    // nDateChoice goes with them and tells the cases apart.
    criteria.nFromDate = DateNumber(m_fromDate->date());
    criteria.nToDate = DateNumber(m_toDate->date());
    // Read once, so the whole search carries the same present time however long it runs.
    criteria.tNow = std::time(nullptr);
    const CHistoryFilter filter(criteria);

    // This also drops the list's sort: new rows stand in the order they arrive until a column
    // title is clicked.
    if (m_pResultList) m_pResultList->DeleteAllItems();
    m_bSearching = true;
    m_searchButton->setText(DialogText::Load(HistoryStrings::kStop));
    Q_EMIT showResultList();
    // The filter is captured by value because the worker calls it after this method and its locals
    // are gone. The fields were read above, so the worker touches no widget.
    m_Runner.Start(
        options, [filter](const std::string& folder, const SFindData& entry) { return filter.Accept(folder, entry); },
        [this] {
            // On the worker: only a queued call; the rows are taken on this
            // thread. Dropped by Qt when the pane is gone.
            QMetaObject::invokeMethod(this, &CDockFindDlg::OnRowsWaiting, Qt::QueuedConnection);
        });
}

void CDockFindDlg::OnRowsWaiting()
{
    // A call queued earlier can still arrive after the finishing take; it finds the flag cleared
    // and does nothing.
    if (!m_bSearching) return;
    // With 2500 rows waiting, the takes bring 1000, 1000 and 500, and other events run in between.
    // The rows are appended before the end is looked at, since the last take can carry rows too.
    CHistorySearchRunner::STaken taken = m_Runner.Take(kRowsPerTake);
    if (m_pResultList) m_pResultList->AppendRows(std::move(taken.rows));
    if (taken.bFinished) {
        m_bSearching = false;
        m_searchButton->setText(DialogText::Load(HistoryStrings::kSearch));
        ShowCount();
        return;
    }
    SetStatus(Text(HistoryStrings::kProgress, {std::to_string(taken.nMatched), taken.strFolder}));
    // Other events go first; then the rest.
    if (taken.bMore) QTimer::singleShot(0, this, &CDockFindDlg::OnRowsWaiting);
}
