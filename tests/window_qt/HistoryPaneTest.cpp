// The history pane over a fixture tree: the criteria give their rows in a
// fixed order and the count text; a stop or the pane's end during a search
// ends the worker; a picture of the pane beside its filled list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QDateEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <functional>
#include <sys/stat.h>

#include "editors/qt/DialogText.h"
#include "editors/qt/EditBrowserCtrl.h"
#include "records/AppPaths.h"
#include "tests/editors_qt/RecordingHost.h"
#include "tests/window_qt/PrivateTrash.h"
#include "tests/window_qt/ScopedEnglishTexts.h"
#include "tests/window/FinderFixture.h"
#include "window/qt/DockFindDlg.h"
#include "window/qt/FindSortListCtrl.h"

namespace {

// Joins a pane to its result list and a status receiver over a small tree of data files. A test
// fills the boxes by object name, calls Search, which returns once the worker has ended, and then
// compares Names with the last text in m_status. The pane is used again within a test, so boxes
// and date choice keep their values from one search to the next until they are set anew.
class HistoryPaneTest : public ::testing::Test {
protected:
    HistoryPaneTest()
    {
        // A third data file of unit 3.
        m_tree.File("A/20240306_101010_03_7.vqa", 4, UtcTime(2024, 3, 6));
        // Done before a search can start, since the pane delivers its rows to this list and its
        // count texts to the sink.
        m_pane.SetResultList(&m_list);
        m_pane.SetStatusSink([this](const QString& text) { m_status << text; });
        Box("folder")->setText(QString::fromStdString(m_tree.Dir().Path()));
    }

    // Finds a line edit by its object name; the names are thus part of what the tests rely on, and
    // an unknown one gives null.
    QLineEdit* Box(const char* name) { return m_pane.findChild<QLineEdit*>(QLatin1String(name)); }

    // Clicks the search button and waits until the search has ended.
    bool Search()
    {
        // The click starts the search before it returns, so IsSearching can be polled at once.
        // qWaitFor runs the event loop meanwhile, which lets the worker's queued notices reach the
        // pane. The result is false if the search takes more than ten seconds.
        m_pane.findChild<QPushButton*>(QStringLiteral("search"))->click();
        return QTest::qWaitFor([&] { return !m_pane.IsSearching(); }, 10000);
    }

    std::vector<std::string> Names()
    {
        // Paths in list order with the root cut off. Root must end with the separator, as the
        // expected names begin without one.
        std::vector<std::string> names;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            names.push_back(m_list.RowAt(r).strPath.substr(m_tree.Root().size()));
        return names;
    }

    RecordingHost m_host;
    // Tree and list are declared before the pane and so are destroyed after it.
    CFinderFixture m_tree;
    CFindSortListCtrl m_list;
    CDockFindDlg m_pane;
    QStringList m_status;
};

TEST_F(HistoryPaneTest, CriteriaGiveTheirRowsInPathOrderAndTheCount)
{
    const QDate today = QDate::currentDate();
    // The last two fields of a file name are unit and channel: 20240305_140709_03_5.vqa is unit 3,
    // channel 5. A channel of 0 filters nothing, and Top.Vqa, which has no such fields, drops out
    // once a unit is given. The extension matches in either case, and the folder b/x.vqa is
    // searched but is no row itself. The order is by character code, so capitals come first: A,
    // Top.Vqa, b, top.vqa.
    struct {
        const char* what;
        const char* unit;
        const char* chl;
        // The number in the object name of the radio button to click, date1038 for instance.
        int date;
        QDate from, to;
        std::vector<std::string> names;
    } const cases[] = {
        {"every data file", "", "", 1038, {}, {},
         {"A/20240305_140709_03_5.vqa", "A/20240306_101010_03_7.vqa", "A/Deep/20240101_000000_01_1.VQA", "Top.Vqa",
          "b/x.vqa/20231201_080000_03_2.vqa", "top.vqa"}},
        {"unit 3, any channel", "3", "0", 1038, {}, {},
         {"A/20240305_140709_03_5.vqa", "A/20240306_101010_03_7.vqa", "b/x.vqa/20231201_080000_03_2.vqa"}},
        {"channel 5 of any unit", "", "5", 1038, {}, {}, {"A/20240305_140709_03_5.vqa"}},
        {"not a number: no filter", "x", "", 1038, {}, {}, {"A/20240305_140709_03_5.vqa", "A/20240306_101010_03_7.vqa",
          "A/Deep/20240101_000000_01_1.VQA", "Top.Vqa", "b/x.vqa/20231201_080000_03_2.vqa", "top.vqa"}},
        // The files were created today.
        {"created today", "3", "", 1042, today, today,
         {"A/20240305_140709_03_5.vqa", "A/20240306_101010_03_7.vqa", "b/x.vqa/20231201_080000_03_2.vqa"}},
        {"created before today", "", "", 1042, today.addDays(-30), today.addDays(-1), {}},
        {"created last year", "", "", 1041, {}, {}, {}},
    };
    for (const auto& c : cases) {
        Box("unit")->setText(QString::fromLatin1(c.unit));
        Box("channel")->setText(QString::fromLatin1(c.chl));
        m_pane.findChild<QRadioButton*>(QStringLiteral("date%1").arg(c.date))->click();
        // A default QDate is invalid, so cases without dates leave the pickers alone.
        if (c.from.isValid()) {
            m_pane.findChild<QDateEdit*>(QStringLiteral("from"))->setDate(c.from);
            m_pane.findChild<QDateEdit*>(QStringLiteral("to"))->setDate(c.to);
        }
        // Emptied for each case, so that last() can't return the text of an earlier search.
        m_status.clear();
        ASSERT_TRUE(Search()) << c.what;
        EXPECT_EQ(Names(), c.names) << c.what;
        EXPECT_EQ(m_status.last(), QStringLiteral("%1 items found").arg(c.names.size())) << c.what;
        // Rows are numbered from 0 without gaps, whatever the filter has left out.
        for (int r = 0; r < m_list.GetItemCount(); ++r) EXPECT_EQ(m_list.RowAt(r).nIndex, u32(r)) << c.what;
    }
    EXPECT_EQ(m_pane.findChild<QPushButton*>(QStringLiteral("search"))->text(), DialogText::Load(162));
}

TEST_F(HistoryPaneTest, TheCountTextNamesThreeItemsAndAMissingFolderGivesNone)
{
    Box("unit")->setText(QStringLiteral("3"));
    ASSERT_TRUE(Search());
    EXPECT_EQ(m_status.last(), QStringLiteral("3 items found"));
    // A folder that doesn't exist is no error: the search ends normally, and the three rows of the
    // previous one must be gone.
    Box("folder")->setText(QString::fromStdString(m_tree.Dir() / "nowhere"));
    ASSERT_TRUE(Search());
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_status.last(), QStringLiteral("0 items found"));
}

TEST_F(HistoryPaneTest, DateChoiceEnablesThePickersOnlyForGivenDates)
{
    auto* from = m_pane.findChild<QDateEdit*>(QStringLiteral("from"));
    EXPECT_FALSE(from->isEnabled());
    m_pane.findChild<QRadioButton*>(QStringLiteral("date1042"))->click();
    EXPECT_TRUE(from->isEnabled());
    // The return to another choice is checked too, since the pickers have to be disabled again and
    // not just start out that way.
    m_pane.findChild<QRadioButton*>(QStringLiteral("date1039"))->click();
    EXPECT_FALSE(from->isEnabled());
    EXPECT_TRUE(m_pane.findChild<QRadioButton*>(QStringLiteral("date1039"))->isChecked());
}

TEST_F(HistoryPaneTest, BrowsePutsThePickedFolderIntoTheBox)
{
    // The answer the recording host gives in place of a folder picker.
    m_host.folder = QStringLiteral("/picked/folder");
    TempDir app;
    // The picked folder is also saved to ZorControl.ini, so the application folder is first
    // pointed at a temporary one. The setting is process-wide and is therefore set again at the
    // end, before that folder goes.
    AppPaths::SetAppFolder(app.Path());
    auto* box = static_cast<CEditBrowserCtrl*>(Box("folder"));
    // Sends the signal of the box's browse button directly, without looking for the button itself.
    Q_EMIT box->browseClicked(box);
    EXPECT_EQ(box->text(), QStringLiteral("/picked/folder"));
    EXPECT_NE(ReadWholeFile(app / "ZorControl.ini").find("SEARCH_PATH=/picked/folder"), std::string::npos);
    AppPaths::SetAppFolder("");
}

// A tree big enough that a search lasts well beyond the first rows.
class BigTree {
public:
    // Makes folders f0 to f29 with 500 empty files each, 15000 in all. Their names carry no unit
    // or channel, so they are found only while those boxes filter nothing.
    BigTree()
    {
        for (int f = 0; f < 30; ++f) {
            const std::string folder = m_dir / ("f" + std::to_string(f));
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < 500; ++i) WriteWholeFile(folder + "/" + std::to_string(i) + ".vqa", "");
        }
    }
    // Must agree with the two loops above, since the tests compare row counts with it.
    static constexpr int kFiles = 30 * 500;
    TempDir m_dir;
};

TEST_F(HistoryPaneTest, ClickDuringASearchStopsItAndTheRowsSoFarStayWithTheirCount)
{
    BigTree big;
    Box("folder")->setText(QString::fromStdString(big.m_dir.Path()));
    QSignalSpy switched(&m_pane, &CDockFindDlg::showResultList);
    auto* button = m_pane.findChild<QPushButton*>(QStringLiteral("search"));
    button->click();
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(button->text(), DialogText::Load(163));
    // The same button stops the search. No event loop runs between the two clicks, so the worker
    // has little time and the list can't have received its queued notices yet.
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pane.IsSearching(); }, 10000));
    // Fewer rows than files proves that the search was cut short; how many arrived depends on
    // timing, so the count text is compared with the list and not with a fixed number.
    EXPECT_LT(m_list.GetItemCount(), BigTree::kFiles);
    EXPECT_EQ(m_status.last(), QStringLiteral("%1 items found").arg(m_list.GetItemCount()));
    EXPECT_EQ(button->text(), DialogText::Load(162));
}

// The desktop, with something to do while the folder picker is open (the
// search goes on meanwhile).
class PickingHost : public RecordingHost {
public:
    QString PickFolder(QWidget* parent, const QString& caption) override
    {
        // Runs before the answer is given, as if the operator were still choosing; an empty
        // function means no delay.
        if (whilePicking) whilePicking();
        return RecordingHost::PickFolder(parent, caption);
    }
    std::function<void()> whilePicking;
};

TEST_F(HistoryPaneTest, TheCountFollowsTheRowsOfTrashedAndMovedFiles)
{
    TempDir home;
    // Gives the deletion below a trash inside the temporary home, so that the user's own stays
    // untouched.
    PrivateTrash trash(home.Path());
    auto select = [this](std::initializer_list<int> rows) {
        m_list.clearSelection();
        for (int r : rows)
            m_list.selectionModel()->select(m_list.model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // The first column of the last row, which counts from 1 and so equals the number of rows when
    // the numbering is right.
    auto lastNumber = [this] { return m_list.model()->index(m_list.GetItemCount() - 1, 0).data().toString(); };

    ASSERT_TRUE(Search());
    EXPECT_EQ(m_status.last(), QStringLiteral("6 items found"));
    select({1});
    m_list.FileOperation(CFindSortListCtrl::kDelete, QString());
    ASSERT_EQ(m_list.GetItemCount(), 5);
    EXPECT_EQ(m_status.last(), QStringLiteral("5 items found"));

    // A move of three files chosen during a search that ends while the
    // operator picks the folder.
    BigTree big;
    TempDir target;
    PickingHost host;
    host.folder = QString::fromStdString(target.Path());
    // The wait runs a nested event loop inside the move command, so rows keep arriving while the
    // three chosen ones are selected. The move has to take those three and not whatever the
    // growing list holds afterwards.
    host.whilePicking = [this] { ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pane.IsSearching(); }, 10000)); };
    Box("folder")->setText(QString::fromStdString(big.m_dir.Path()));
    m_pane.OnSearch();
    // Rows 0 to 2 can be selected only once they exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list.GetItemCount() >= 3; }, 10000));
    select({0, 1, 2});
    m_list.OnMoveTo();
    ASSERT_FALSE(m_pane.IsSearching());
    // 15000 - 3 = 14997: the rows that came in while the picker was open are kept, and just the
    // moved ones leave. The target lies outside the searched tree.
    ASSERT_EQ(m_list.GetItemCount(), BigTree::kFiles - 3);
    EXPECT_EQ(m_status.last(), QStringLiteral("%1 items found").arg(BigTree::kFiles - 3));
    EXPECT_EQ(lastNumber(), QString::number(BigTree::kFiles - 3));

    // A move during the search: the rows found afterwards are counted too.
    Box("folder")->setText(QString::fromStdString(big.m_dir.Path()));
    // The picker now answers at once, so the move falls into the running search. The tree holds
    // 14997 files by then, and two more leave, which gives 14995 or kFiles - 5.
    host.whilePicking = nullptr;
    m_pane.OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list.GetItemCount() >= 3; }, 10000));
    select({0, 1});
    m_list.OnMoveTo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pane.IsSearching(); }, 10000));
    ASSERT_EQ(m_list.GetItemCount(), BigTree::kFiles - 5);
    EXPECT_EQ(m_status.last(), QStringLiteral("%1 items found").arg(BigTree::kFiles - 5));
    EXPECT_EQ(lastNumber(), QString::number(BigTree::kFiles - 5));
}

TEST(HistoryPaneEnd, ThePaneGoingDuringASearchStopsAndJoinsTheWorker)
{
    RecordingHost host;
    BigTree big;
    CFindSortListCtrl list;
    // On the heap, so that the test can end the pane at a chosen moment while the list, declared
    // before it, lives on.
    auto* pane = new CDockFindDlg;
    pane->SetResultList(&list);
    pane->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(big.m_dir.Path()));
    pane->OnSearch();
    EXPECT_TRUE(pane->IsSearching());
    delete pane;
    // Notices the worker queued before it ended reach nobody.
    QTest::qWait(50);
    // A full list would mean that the deletion had waited for the search to finish instead of
    // stopping it.
    EXPECT_LT(list.GetItemCount(), BigTree::kFiles);
}

TEST_F(HistoryPaneTest, PictureOfThePaneAndItsList)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new CDockFindDlg(&window);
    auto* list = new CFindSortListCtrl(&window);
    auto* status = new QStatusBar(&window);
    pane->SetResultList(list);
    pane->SetStatusSink([status](const QString& text) { status->showMessage(text); });
    pane->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(m_tree.Dir().Path()));
    // Enables the date pickers for the picture. Their preset range has to include today, as all
    // six files, created just now, are expected below.
    pane->findChild<QRadioButton*>(QStringLiteral("date1042"))->click();
    auto* right = new QVBoxLayout;
    right->addWidget(list, 1);
    right->addWidget(status);
    // The docked width of the history pane.
    pane->setFixedWidth(220);
    layout->addWidget(pane);
    layout->addLayout(right, 1);
    window.resize(1280, 440);
    window.show();
    list->InitColumns();
    pane->OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsSearching(); }, 10000));
    EXPECT_EQ(list->GetItemCount(), 6);
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Lets pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    // QImage's save doesn't create missing folders.
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    EXPECT_TRUE(window.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/history_pane.png")));
}

TEST_F(HistoryPaneTest, PictureOfThePaneInEnglish)
{
    // Comes before the widgets, so that they are built with English texts, and is destroyed after
    // them.
    ScopedEnglishTexts english;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pane = new CDockFindDlg(&window);
    auto* list = new CFindSortListCtrl(&window);
    pane->SetResultList(list);
    pane->findChild<QLineEdit*>(QStringLiteral("folder"))->setText(QString::fromStdString(m_tree.Dir().Path()));
    pane->findChild<QRadioButton*>(QStringLiteral("date1042"))->click();
    pane->setFixedWidth(220);
    layout->addWidget(pane);
    layout->addWidget(list, 1);
    window.resize(1100, 440);
    window.show();
    list->InitColumns();
    pane->OnSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->IsSearching(); }, 10000));
    // The ampersand marks the shortcut letter in Qt and belongs to the button's text.
    EXPECT_EQ(pane->findChild<QPushButton*>(QStringLiteral("search"))->text(), QStringLiteral("&Search"));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Unit_Ch"));
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    EXPECT_TRUE(window.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/history_pane_en.png")));
}

} // namespace
