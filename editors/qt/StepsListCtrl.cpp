/*
 * Shows a CStepGrid as a table and turns clicks, keys and menu choices into changes of that grid.
 * The grid holds the cells, the mode and its own current cell, and the model presents the same
 * grid, so code here that changes the grid directly must then have the model reload or repaint. In
 * edit mode a click commits the open editor, notes which kind of editor the clicked cell takes and
 * opens it. Reading, inserting and deleting rows also commit first, so that text still being typed
 * is not left out. Model changes lead back to FitColumns, which sets the column widths that
 * sizeHint adds up.
 */
#include "StepsListCtrl.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "IDialogHost.h"
#include "StepItemDelegate.h"
#include "StepListModel.h"
#include "records/ResString.h"

// The model and the delegate are given m_grid while members are still being initialised, so m_grid
// must stay declared before them in the class.
CStepsListCtrl::CStepsListCtrl(QWidget* parent)
    : QTableView(parent),
      m_model(new CStepListModel(m_grid, this)),
      m_delegate(new CStepItemDelegate(m_grid, this)),
      m_prompts(this, nullptr)
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    // The view never starts editing by itself; editors are opened by OpenEditorOnCurrentCell.
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Rows are the font's height with its leading, times 1.6.
    const QFontMetrics metrics(font());
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The product is cut to whole pixels: a height of 17 with no leading gives 27.2, so rows of
    // 27.
    verticalHeader()->setDefaultSectionSize(int((metrics.height() + metrics.leading()) * 1.6));
    connect(m_model, &QAbstractItemModel::modelReset, this, &CStepsListCtrl::FitColumns);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &CStepsListCtrl::FitColumns);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CStepsListCtrl::FitColumns);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CStepsListCtrl::FitColumns);
}

CStepsListCtrl::~CStepsListCtrl() = default;

// The grid changes mode first, because the reload and the widths below read it. In information
// mode FitColumns adjusts only columns 0 and 2, so this loop is what gives the other columns their
// width.
void CStepsListCtrl::Init(CStepGrid::Mode mode)
{
    m_grid.Init(mode);
    m_model->Reload();
    for (int c = 0; c < m_grid.ColumnCount(); ++c) setColumnWidth(c, m_grid.ColumnWidth(c));
    FitColumns();
}

int CStepsListCtrl::PickerWidth() const
{
    // As wide as the type picker wants to be in this font.
    QComboBox probe;
    probe.setFont(font());
    // Every type name goes into a throwaway combo box, whose size hint then covers the longest of
    // them. FitColumns keeps the result so that this is not repeated on each change.
    for (u8 type : CStepTypes::PickerOrder()) probe.addItem(QString::fromStdString(CStepTypes::Name(type)));
    return probe.sizeHint().width() + 1; // the picker stands one pixel in from the cell's left
}

void CStepsListCtrl::FitColumns()
{
    const QFontMetrics metrics(font());
    if (m_grid.GetMode() == CStepGrid::Mode::Info) {
        // The labels' columns (0 and 2) fit their widest label in the
        // interface language; the values keep their wide columns.
        for (int c : {0, 2}) {
            // Starting from the designed width each time lets a column shrink again when its texts
            // get shorter.
            int width = m_grid.ColumnWidth(c);
            for (int r = 0; r < m_grid.RowCount(); ++r)
                width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(m_grid.Cell(r, c))) +
                                            2 * CStepItemDelegate::kTextMargin + 2);
            if (columnWidth(c) != width) setColumnWidth(c, width);
        }
        updateGeometry();
        return;
    }
    auto textWidth = [&metrics](const std::string& text) {
        // A long text counts only with its first kShownChars characters, so it cannot stretch the
        // column without bound.
        const QString shown = QString::fromStdString(text).left(CStepItemDelegate::kShownChars);
        // Both margins, and the border pixel on each side.
        return metrics.horizontalAdvance(shown) + 2 * CStepItemDelegate::kTextMargin + 2;
    };
    for (int c = 0; c < m_grid.ColumnCount(); ++c) {
        // The widest demand wins: a designed width of 60, a header of 72 and a longest text of 68
        // give 72.
        int width = std::max(m_grid.ColumnWidth(c), horizontalHeader()->sectionSizeHint(c));
        if (c == kColName) {
            // Measured once per font; changeEvent puts the value back to -1 when the font changes.
            if (m_pickerWidth < 0) m_pickerWidth = PickerWidth();
            width = std::max(width, m_pickerWidth);
        }
        for (const std::string& text : m_grid.WidestTexts(c)) width = std::max(width, textWidth(text));
        for (int r = 0; r < m_grid.RowCount(); ++r) width = std::max(width, textWidth(m_grid.Cell(r, c)));
        if (columnWidth(c) != width) setColumnWidth(c, width);
    }
    // The size hint depends on the column widths, so the surrounding layout has to ask for it
    // again.
    updateGeometry();
}

QSize CStepsListCtrl::sizeHint() const
{
    // Room for the vertical scroll bar is counted even while it is hidden, so its appearance does
    // not cover the last column.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_grid.ColumnCount(); ++c) width += columnWidth(c);
    return {width, QTableView::sizeHint().height()};
}

void CStepsListCtrl::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() != QEvent::FontChange) return;
    m_pickerWidth = -1;
    FitColumns();
}

void CStepsListCtrl::SetSteps(const st_StepItem* items, int count) { m_model->SetSteps(items, count); }

int CStepsListCtrl::GetSteps(st_StepItem* items)
{
    // The grid reads its own cells, not the editor, so the typed text has to reach its cell first.
    CommitOpenEditor();
    const int read = m_grid.GetSteps(items, m_prompts);
    FocusBadCell();
    return read;
}

void CStepsListCtrl::FocusBadCell()
{
    if (!m_grid.HasBadCell()) return;
    // The cell to correct becomes the current one; Enter opens its editor.
    const QModelIndex cell = m_model->index(m_grid.CurrentRow(), m_grid.CurrentColumn());
    // OpenEditorOnCurrentCell opens nothing unless m_editorKind matches the cell, so without this
    // Enter would not open the cell to correct.
    m_editorKind = m_grid.EditorAt(cell.row(), cell.column());
    setCurrentIndex(cell);
    scrollTo(cell);
    m_model->RepaintAll();
    DialogHost().Focus(this);
}

void CStepsListCtrl::SetMarkedRow(int row)
{
    m_grid.SetMarkedRow(row);
    m_model->RepaintAll();
}

void CStepsListCtrl::SetInfoText(int row, int column, const QString& text)
{
    m_grid.SetCell(row, column, text.toStdString());
    m_model->RepaintAll();
}

QWidget* CStepsListCtrl::OpenEditor() const { return m_delegate->OpenEditor(); }

void CStepsListCtrl::CommitOpenEditor()
{
    QWidget* editor = m_delegate->OpenEditor();
    if (!editor) return;
    // The text must be committed before closing, since closing alone drops it. NoHint keeps the
    // view from moving on to another cell.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

int CStepsListCtrl::SelectedRow() const
{
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    int first = -1;
    for (const QModelIndex& index : rows) {
        // The selection model promises no order, so the smallest row is searched for; -1 means
        // nothing is selected.
        if (first < 0 || index.row() < first) first = index.row();
    }
    return first;
}

void CStepsListCtrl::InsertRow()
{
    CommitOpenEditor();
    m_model->InsertRow(SelectedRow());
}

void CStepsListCtrl::DeleteRow()
{
    CommitOpenEditor();
    m_model->DeleteRow(SelectedRow());
}

void CStepsListCtrl::OpenEditorOnCurrentCell()
{
    if (m_editorKind == CStepGrid::kNoEditor) return;
    const QModelIndex cell = m_model->index(m_grid.CurrentRow(), m_grid.CurrentColumn());
    // The grid's current cell may have moved, or may take another editor, since the kind was
    // noted; then nothing opens.
    if (!cell.isValid() || m_grid.EditorAt(cell.row(), cell.column()) != m_editorKind) return;
    setCurrentIndex(cell);
    // AllEditTriggers makes Qt open the editor although the view's own triggers are switched off.
    edit(cell, AllEditTriggers, nullptr);
    if (QWidget* editor = m_delegate->OpenEditor()) editor->setFocus();
}

void CStepsListCtrl::mousePressEvent(QMouseEvent* event)
{
    // Only a plain left press, with no other button held and no modifier, acts on the grid;
    // anything else gets the table view's normal handling.
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton || event->modifiers() != Qt::NoModifier) {
        QTableView::mousePressEvent(event);
        return;
    }
    const QModelIndex hit = indexAt(event->position().toPoint());
    switch (m_grid.GetMode()) {
    case CStepGrid::Mode::Edit:
        // Committing comes before the clicked cell is examined, because the committed value can
        // change which editor that cell takes.
        CommitOpenEditor();
        m_editorKind = hit.isValid() ? m_grid.EditorAt(hit.row(), hit.column()) : CStepGrid::kNoEditor;
        // A click outside the cells clears the grid's current cell with -1, -1, and no editor
        // opens.
        m_grid.SetCurrent(hit.isValid() ? hit.row() : -1, hit.isValid() ? hit.column() : -1);
        QTableView::mousePressEvent(event);
        m_model->RepaintAll();
        OpenEditorOnCurrentCell();
        return;
    case CStepGrid::Mode::Pick:
        if (hit.isValid()) {
            m_grid.SetCurrent(hit.row(), hit.column());
            m_model->RepaintAll();
            // The view's selection is updated only by the base call below, so a directly connected
            // slot should rely on the row it is passed.
            Q_EMIT rowPicked(hit.row());
        }
        break;
    default:
        break;
    }
    QTableView::mousePressEvent(event);
}

void CStepsListCtrl::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_grid.GetMode() == CStepGrid::Mode::Edit) {
            OpenEditorOnCurrentCell();
            return;
        }
        break;
    // The arrows move the grid's current column, and the base call afterwards moves the view's own
    // current cell.
    case Qt::Key_Left:
        m_grid.MoveCurrentColumn(true);
        break;
    case Qt::Key_Right:
    case Qt::Key_Delete:
        m_grid.MoveCurrentColumn(false);
        break;
    default:
        break;
    }
    QTableView::keyPressEvent(event);
}

void CStepsListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_grid.GetMode() != CStepGrid::Mode::Edit) return;
    // A menu opened from the keyboard has no useful mouse position, so it appears at a fixed spot
    // inside the list.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? viewport()->mapToGlobal(QPoint(10, 10))
                                                                      : event->globalPos();
    QMenu menu(this);
    QAction* insert = menu.addAction(QString::fromStdString(LoadResString(428)));
    QAction* remove = menu.addAction(QString::fromStdString(LoadResString(429)));
    // Dismissing the menu returns null, which matches neither action.
    QAction* chosen = menu.exec(at);
    if (chosen == insert) InsertRow();
    else if (chosen == remove) DeleteRow();
}
