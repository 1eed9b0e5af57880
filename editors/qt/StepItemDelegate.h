#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

#include "editors/StepGrid.h"

// Paints the cells of a step list (filled, outlined, the current row yellow,
// the current-step mark) and provides its in-place editors: the type picker
// on the name column and the numeric editor on value cells, which takes
// digits only in the time and cycle cells.
class CStepItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // A cell's text is drawn inside the cell narrowed by this much on each
    // side, at most kShownChars characters of it in the step modes.
    static constexpr int kTextMargin = 4;
    static constexpr int kShownChars = 19;

    explicit CStepItemDelegate(const CStepGrid& grid, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The editor now open, if any.
    QWidget* OpenEditor() const { return m_open; }

private:
    const CStepGrid& m_grid;
    mutable QPointer<QWidget> m_open;
};
