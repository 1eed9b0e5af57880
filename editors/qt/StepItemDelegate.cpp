/*
 * Draws the cells of a step list and supplies their in-place editors. Qt's view calls
 * createEditor, setEditorData and updateEditorGeometry to open an edit, setModelData to pass its
 * text to the model, and destroyEditor to end it. Colours, marks and the kind of number allowed
 * come from a CStepGrid that is only read here; changes reach it through the model.
 */
#include "StepItemDelegate.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>

#include "TypingFilter.h"
#include "records/ZorStep.h"

namespace {

const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kBorder(127, 127, 127);

// The red triangle that marks the current step.
void DrawMark(QPainter* painter, const QRect& cell)
{
    // QRect's bottom is the last pixel row inside, hence the + 1. A cell at 0,0 that is 20 high
    // gives b = 20 and h = 20, and so the corners (2,0), (15,9) and (2,19).
    const int l = cell.left(), t = cell.top(), b = cell.bottom() + 1, h = b - t;
    const QPoint corners[3] = {{l + 2, t}, {l + 5 + h / 2, t + (h - 2) / 2}, {l + 2, b - 1}};
    painter->setPen(Qt::red);
    painter->setBrush(Qt::red);
    painter->drawPolygon(corners, 3);
}

} // namespace

// Keeps a reference to the grid, which must outlive the delegate.
CStepItemDelegate::CStepItemDelegate(const CStepGrid& grid, QObject* parent) : QStyledItemDelegate(parent), m_grid(grid)
{
}

QWidget* CStepItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    QWidget* editor = nullptr;
    if (index.column() == kColName) {
        auto* picker = new QComboBox(parent);
        for (u8 type : CStepTypes::PickerOrder()) picker->addItem(QString::fromStdString(CStepTypes::Name(type)));
        // A choice, by mouse or by keys, ends the edit at once.
        connect(picker, &QComboBox::activated, this, [this, picker] {
            // The commit must come before the close, so that setModelData can still read the
            // picker. The casts are needed because this method is const and the signals are not.
            Q_EMIT const_cast<CStepItemDelegate*>(this)->commitData(picker);
            Q_EMIT const_cast<CStepItemDelegate*>(this)->closeEditor(picker, QAbstractItemDelegate::NoHint);
        });
        editor = picker;
    } else {
        auto* box = new QLineEdit(parent);
        box->setFrame(false);
        box->setTextMargins(index.column() == kColNumber ? 3 : 5, 0, 5, 0);
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Minutes, step numbers and counts are whole numbers.
        CTypingFilter::Attach(box, m_grid.IsWholeNumberCell(index.row(), index.column()) ? CTypingFilter::Kind::Digits
                                                                                          : CTypingFilter::Kind::SignedNumber);
        editor = box;
    }
    // A QPointer becomes null by itself when the editor is deleted; it is mutable because this
    // method is const.
    m_open = editor;
    return editor;
}

void CStepItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString().left(99);
    if (auto* picker = qobject_cast<QComboBox*>(editor)) {
        // The cell's text only has to be the beginning of an item. Without a match the first item
        // is selected, and committing stores that one unless another is chosen.
        const int found = picker->findText(text, Qt::MatchStartsWith);
        picker->setCurrentIndex(text.isEmpty() || found < 0 ? 0 : found);
    } else if (auto* box = qobject_cast<QLineEdit*>(editor)) {
        box->setText(text);
        box->setCursorPosition(0);
    }
}

// The picker passes on the type's name and not its index. The model's answer is not used here,
// since the model itself beeps on a refusal.
void CStepItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* picker = qobject_cast<QComboBox*>(editor)) model->setData(index, picker->currentText(), Qt::EditRole);
    else if (auto* box = qobject_cast<QLineEdit*>(editor)) model->setData(index, box->text(), Qt::EditRole);
}

void CStepItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The insets leave grid lines visible around the editor. In a cell of 100 by 20 the picker
    // gets 99 by 19 and the line edit 98 by 17.
    QRect cell = option.rect;
    if (qobject_cast<QComboBox*>(editor)) cell.adjust(1, 0, 0, -1);
    else cell.adjust(1, 2, -1, -1);
    editor->setGeometry(cell);
}

void CStepItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // Clears the record only for the editor it names, so the late end of an older editor does not
    // lose a newer one.
    if (m_open == editor) m_open = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CStepItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const CStepGrid::Mode mode = m_grid.GetMode();
    const int row = index.row(), column = index.column();
    QColor fill = Qt::white;
    // Outside Info mode the number column is tested first, so it stays silver even in the current
    // row, where the other cells turn yellow in Edit mode.
    if (mode == CStepGrid::Mode::Info) {
        if (column == 0 || column == 2) fill = kSilver;
    } else if (column == kColNumber) {
        fill = kSilver;
    } else if (mode == CStepGrid::Mode::Edit && row == m_grid.CurrentRow()) {
        fill = kYellow;
    }
    const QRect cell = option.rect;
    // Pen and brush are changed below, also by DrawMark; the restore at the end gives the view its
    // painter back unchanged.
    painter->save();
    painter->fillRect(cell, fill);
    painter->setPen(kBorder);
    painter->setBrush(Qt::NoBrush);
    // A one-pixel pen reaches one pixel beyond the right and bottom edges,
    // so neighbouring cells share their borders.
    painter->drawRect(cell);

    Qt::Alignment align = Qt::AlignRight;
    if (mode == CStepGrid::Mode::Info || column == kColName) align = Qt::AlignLeft;
    else if (column == kColNumber) align = Qt::AlignCenter;
    const int limit = mode == CStepGrid::Mode::Info ? 255 : kShownChars;
    const QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
    // Text is cut twice: first by count, without a sign of it, so 24 characters become 19 in a
    // step mode, then by width, where an ellipsis shows the cut.
    const QString text = option.fontMetrics.elidedText(index.data().toString().left(limit), Qt::ElideRight, textRect.width());
    painter->setPen(Qt::black);
    painter->drawText(textRect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);

    // Pick and Show mark the grid's marked row, Info marks the current row, and Edit has no
    // triangle because yellow shows the row there.
    const bool marked = (mode == CStepGrid::Mode::Pick || mode == CStepGrid::Mode::Show) && row == m_grid.MarkedRow();
    const bool infoCurrent = mode == CStepGrid::Mode::Info && row == m_grid.CurrentRow();
    if (column == 0 && (marked || infoCurrent)) DrawMark(painter, cell);
    painter->restore();
}
