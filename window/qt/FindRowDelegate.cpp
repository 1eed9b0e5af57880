/*
 * Draws a cell by hand: the highlight if it is selected, then its display text on one line, cut in
 * the middle if it is too long.
 */
#include "FindRowDelegate.h"

#include <QPainter>

void CFindRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    // Three pixels stay free on either side, so a cell 100 pixels wide leaves 94; only a longer
    // text goes through the eliding.
    const QRect text = option.rect.adjusted(3, 0, -3, 0);
    const QString value = index.data(Qt::DisplayRole).toString();
    // Cut texts end in an ellipsis, as elsewhere in the window.
    const QString shown = option.fontMetrics.horizontalAdvance(value) <= text.width()
                              ? value
                              : option.fontMetrics.elidedText(value, Qt::ElideMiddle, text.width());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
