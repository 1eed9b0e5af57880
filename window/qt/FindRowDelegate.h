#pragma once
#include <QStyledItemDelegate>

// Paints the cells of the result list as plain one-line texts: a long list
// refreshes often while a search fills it, and the general item painting
// (text layout, eliding, icons, check boxes) costs several times as much.
class CFindRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
