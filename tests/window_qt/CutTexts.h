#pragma once
// What a picture test fails on: a text the window shows cut. A label, button
// or check box narrower than its text needs is cut (Qt draws it clipped or
// elided); so is an item view's cell or header title narrower than its text
// and the view's margins.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace CutTexts {

// Labels, buttons and check boxes shown under `root` that are narrower than
// their text.
inline QStringList Widgets(const QWidget& root)
{
    QStringList cut;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
        if (label->width() < label->minimumSizeHint().width()) cut << QStringLiteral("label ") + label->text();
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        if (button->width() < button->sizeHint().width()) cut << QStringLiteral("button ") + button->text();
    }
    return cut;
}

// The cells of `view` (top-level rows, shown columns) whose text does not fit
// with `margin` pixels beside it, and the header titles that do not fit.
inline QStringList Cells(const QAbstractItemView& view, int margin)
{
    QStringList cut;
    const QAbstractItemModel* model = view.model();
    const QFontMetrics metrics(view.font());
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect rect = view.visualRect(index);
            if (text.isEmpty() || rect.width() <= 0) continue;
            if (metrics.horizontalAdvance(text) + margin > rect.width())
                cut << QStringLiteral("cell %1,%2 %3").arg(row).arg(column).arg(text);
        }
    }
    for (const QHeaderView* header : view.findChildren<QHeaderView*>()) {
        if (!header->isVisible()) continue;
        const QFontMetrics titleMetrics(header->font());
        const int titleMargin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int section = 0; section < header->count(); ++section) {
            const QString title = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
            if (header->isSectionHidden(section) || title.isEmpty()) continue;
            if (titleMetrics.horizontalAdvance(title) + titleMargin > header->sectionSize(section))
                cut << QStringLiteral("title ") + title;
        }
    }
    return cut;
}

// The nodes of `tree`, at every level, whose image and text as its item
// delegate lays them out reach past `right`, counted from the left of the
// tree's contents: the column's width finds a cut text, the viewport's width
// a text the tree shows only when scrolled sideways.
inline QStringList TreeNodes(QTreeWidget& tree, int right)
{
    QStringList cut;
    QStyleOptionViewItem option;
    option.initFrom(&tree);
    option.decorationSize = tree.iconSize();
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        const QModelIndex index = tree.indexFromItem(*it);
        const int left = tree.visualRect(index).left() + tree.horizontalScrollBar()->value();
        if (left + tree.itemDelegate()->sizeHint(option, index).width() > right) cut << (*it)->text(0);
    }
    return cut;
}

// The margin Qt's own item views keep on both sides of a cell's text.
inline int ItemViewMargin(const QWidget& view)
{
    return 2 * (view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1);
}

} // namespace CutTexts
