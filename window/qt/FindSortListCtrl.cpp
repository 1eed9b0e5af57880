/*
 * Shows the found data files in a sortable table and works on the selected ones. The rows live in
 * CFindResultModel; this view passes batches on to it and keeps the columns readable as its size
 * changes. The context menu leads to opening, moving, copying or deleting, and the last three
 * share FileOperation. That method copies the selected paths out of the model, handles file after
 * file, then removes the rows of files that have left their place and reports the problems
 * together.
 */
#include "FindSortListCtrl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QResizeEvent>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FindResultModel.h"
#include "FindRowDelegate.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"
#include "records/AppPaths.h"
#include "window/FileTransfer.h"
#include "window/HistoryStrings.h"
#include "window/TextFormat.h"

namespace {

QString Text(u32 id, const std::vector<std::string>& args = {})
{
    return QString::fromStdString(FormatText(LoadResString(id), args));
}

// The analysis program that views a data file; not part of the station.
constexpr const char* kAnalysisProgram = "ZODAV.exe";

// Moves a file to the desktop's trash. Without a data folder Qt cannot make
// the home trash and puts the file under the working folder instead: the
// folder is made first, and a file that still lands outside a trash goes back.
bool MoveToTrash(const std::string& path, std::string& error)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) QDir().mkpath(dataHome);
    QString inTrash;
    if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash)) {
        error = std::strerror(errno);
        return false;
    }
    // inTrash is where the file was put. Only an absolute path with "Trash" in it counts;
    // otherwise a rename back to the old place is tried and the call reports failure, so the row
    // stays in the list.
    if (QFileInfo(inTrash).isAbsolute() && inTrash.contains(QLatin1String("Trash"))) return true;
    QFile::rename(inTrash, QString::fromStdString(path));
    error = "no trash folder";
    return false;
}

} // namespace

CFindSortListCtrl::CFindSortListCtrl(QWidget* parent) : QTableView(parent), m_pModel(new CFindResultModel(this))
{
    setModel(m_pModel);
    setItemDelegate(new CFindRowDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // One fixed height from the font, so rows need not be measured one by one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalHeader()->setStretchLastSection(false);
    // Cleared before sorting is switched on, because setSortingEnabled sorts at once by the column
    // the header marks; -1 leaves the rows in order of arrival.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CFindSortListCtrl::OnContextMenu);
    // The index is not needed: the double click has selected its row, and OnOpenData goes by the
    // selection.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { OnOpenData(); });
}

int CFindSortListCtrl::MinimumWidth(int column) const
{
    // The title, and the longest usual text of the column.
    static const char* const kWidest[kHistColumns] = {"100000", "00_0", "20240305_140709_03_5.vqa", "",
                                                      "1023 bytes", "2024.03.05 14:07", "2024.03.05 14:07"};
    // The wider of title and sample text wins: a title of 40 and a sample of 90 pixels give
    // max(56, 100) = 100. The folder column has an empty sample, so its title decides and long
    // paths are cut.
    const QFontMetrics metrics(font());
    const int title = horizontalHeader()->fontMetrics().horizontalAdvance(
                          model()->headerData(column, Qt::Horizontal).toString()) + 16;
    return std::max(title, metrics.horizontalAdvance(QString::fromLatin1(kWidest[column])) + 10);
}

void CFindSortListCtrl::SetWidths(const int (&widths)[kHistColumns])
{
    // Never so narrow that a data file's name or a time is cut: a narrow
    // list scrolls sideways instead.
    for (int c = 0; c < kHistColumns; ++c) setColumnWidth(c, std::max(widths[c], MinimumWidth(c)));
}

void CFindSortListCtrl::InitColumns()
{
    const int w = viewport()->width();
    const int widths[kHistColumns] = {w / 12, w / 8, w / 4, w / 4, w / 12, w / 8, w / 8};
    SetWidths(widths);
}

void CFindSortListCtrl::OnSize(int w)
{
    // A view 960 pixels wide gives 60, 96, 192, 240, 80, 120 and 120, together 908, so some space
    // stays free unless MinimumWidth raises a column.
    const int widths[kHistColumns] = {w / 16, w / 10, w / 5, w / 4, w / 12, w / 8, w / 8};
    SetWidths(widths);
}

void CFindSortListCtrl::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, so that the viewport's width read next is the new one. Widths
    // dragged by hand last until the next resize.
    QTableView::resizeEvent(event);
    OnSize(viewport()->width());
}

void CFindSortListCtrl::AppendRows(std::vector<SHistoryRow> rows) { m_pModel->AppendRows(std::move(rows)); }

void CFindSortListCtrl::DeleteAllItems()
{
    // The header and the model each remember the sort. Both are reset, or a title would keep its
    // arrow above rows that are no longer sorted.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_pModel->Clear();
}

int CFindSortListCtrl::GetItemCount() const { return m_pModel->rowCount(); }

// The reference points into the model's rows, and the row must be below GetItemCount. Copy what is
// needed before anything that can add, sort or remove rows.
const SHistoryRow& CFindSortListCtrl::RowAt(int row) const { return m_pModel->Row(row); }

std::vector<int> CFindSortListCtrl::SelectedRows() const
{
    std::vector<int> rows;
    // The selection comes in no promised order; sorted, it runs from the top of the list down, and
    // front() is the topmost row.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CFindSortListCtrl::Tell(const QString& text)
{
    DialogHost().ShowMessage(this, text, DialogText::Load(HistoryStrings::kCaption), MessageIcon::Stop);
}

void CFindSortListCtrl::OnContextMenu(const QPoint& pos)
{
    QMenu menu(this);
    QAction* move = menu.addAction(DialogText::Load(HistoryStrings::kMoveTo));
    QAction* copy = menu.addAction(DialogText::Load(HistoryStrings::kCopyTo));
    menu.addSeparator();
    QAction* remove = menu.addAction(DialogText::Load(HistoryStrings::kDelete));
    menu.addSeparator();
    QAction* open = menu.addAction(DialogText::Load(HistoryStrings::kOpenData));
    // The position of the request is relative to the viewport, not to the whole widget with its
    // header.
    QAction* chosen = DialogHost().RunMenu(menu, viewport()->mapToGlobal(pos));
    if (chosen == move) OnMoveTo();
    else if (chosen == copy) OnCopyTo();
    else if (chosen == remove) FileOperation(kDelete, QString());
    else if (chosen == open) OnOpenData();
}

void CFindSortListCtrl::OnOpenData()
{
    const std::vector<int> rows = SelectedRows();
    // With several rows selected, the topmost file is the one opened.
    if (rows.empty()) return;
    const QString program = QString::fromStdString(AppPaths::AppFolder() + "/" + kAnalysisProgram);
    const QFileInfo info(program);
    // Checked before the start, so that a program that is not there gets its own message, apart
    // from one that fails to start.
    if (!info.isFile() || !info.isExecutable()) {
        Tell(Text(HistoryStrings::kNoAnalysisProgram, {program.toStdString()}));
        return;
    }
    // The path goes as one argument: no shell ever reads it.
    if (!QProcess::startDetached(program, {QString::fromStdString(RowAt(rows.front()).strPath)}))
        Tell(Text(HistoryStrings::kAnalysisNotStarted, {program.toStdString()}));
}

void CFindSortListCtrl::OnMoveTo()
{
    const QString caption = DialogText::Load(HistoryStrings::kMoveTo) + QStringLiteral("...");
    // Without a chosen folder no file is touched.
    const QString folder = DialogHost().PickFolder(this, caption);
    if (!folder.isEmpty()) FileOperation(kMove, folder);
}

void CFindSortListCtrl::OnCopyTo()
{
    const QString caption = DialogText::Load(HistoryStrings::kCopyTo) + QStringLiteral("...");
    const QString folder = DialogHost().PickFolder(this, caption);
    if (!folder.isEmpty()) FileOperation(kCopy, folder);
}

void CFindSortListCtrl::FileOperation(EOperation operation, const QString& folder)
{
    // The files are taken by value before anything is asked: while a
    // question is open a running search adds rows and a sort moves them.
    struct SFile {
        std::string path;
        std::string name;
    };
    std::vector<SFile> files;
    for (int row : SelectedRows()) files.push_back(SFile{RowAt(row).strPath, RowAt(row).strName});
    if (files.empty()) return;
    const QString caption = DialogText::Load(HistoryStrings::kCaption);
    // Deleting asks once for the whole selection and gives the number of files. Moving and copying
    // ask later, for each target that already exists.
    if (operation == kDelete &&
        !DialogHost().AskYesNo(this, Text(HistoryStrings::kTrashQuestion, {std::to_string(files.size())}), caption))
        return;

    // gone lists sources that have left their place, refused the files that are busy, be it source
    // or target, and failures holds one line of text for each file that went wrong.
    std::vector<std::string> gone;
    std::vector<std::string> refused;
    std::string failures;
    const std::string targetFolder = folder.toStdString();
    for (const SFile& file : files) {
        const std::string& source = file.path;
        // A copy leaves its source as it is, so a busy file may be copied but not moved or
        // deleted. The check is made for each file at its turn, since a question may have kept the
        // loop waiting.
        if (operation != kCopy && IsBusy(source)) {
            refused.push_back(source);
            continue;
        }
        if (operation == kDelete) {
            std::string error;
            if (MoveToTrash(source, error))
                gone.push_back(source);
            else
                failures += source + ": " + error + "\n";
            continue;
        }
        // The separator is added only where it is lacking: "/data/out" gives "/data/out/a.vqa",
        // and "/" gives "/a.vqa".
        const std::string target =
            (targetFolder.empty() || targetFolder.back() == '/' ? targetFolder : targetFolder + "/") + file.name;
        // Must come before the test for an existing target: a file sent to its own folder would
        // find itself there, and the operator would be asked to overwrite it with itself.
        if (CFileTransfer::SameFile(source, target)) {
            failures += source + ": " + LoadResString(HistoryStrings::kSameFile) + "\n";
            continue;
        }
        // Stays false unless the operator agrees below to overwrite this very target.
        bool replace = false;
        if (CFileTransfer::Exists(target)) {
            // Overwriting a running channel's file would spoil its test.
            if (IsBusy(target)) {
                // The target is named here, not the source, because it is the file in use.
                refused.push_back(target);
                continue;
            }
            // A no skips this one file without a message; the others go on.
            if (!DialogHost().AskYesNo(this, Text(HistoryStrings::kOverwrite, {target}), caption)) continue;
            replace = true;
        }
        std::string error;
        const bool done = operation == kMove ? CFileTransfer::Move(source, target, replace, error)
                                             : CFileTransfer::Copy(source, target, replace, error);
        // A copied file keeps its row, since the source is still there; a moved one loses it and
        // does not come back under its new folder.
        if (!done)
            failures += source + ": " + error + "\n";
        else if (operation == kMove)
            gone.push_back(source);
    }
    // The rows go in one step after the loop, by path, because they may have moved while a
    // question was open. The removal also makes the search pane refresh its count.
    if (!gone.empty()) m_pModel->RemovePathsAndRenumber(gone);
    if (!refused.empty()) {
        std::string names;
        for (const std::string& path : refused) names += (names.empty() ? "" : "\n") + path;
        Tell(Text(HistoryStrings::kBusyFile, {names}));
    }
    if (!failures.empty()) {
        // Takes off the line break after the last entry; the text is not empty here, so there is
        // one.
        failures.pop_back();
        Tell(Text(HistoryStrings::kFailed, {failures}));
    }
}
