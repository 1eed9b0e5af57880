#include "FindSortListCtrl.h"

#include <QStandardItemModel>

#include "editors/qt/DialogText.h"

CFindSortListCtrl::CFindSortListCtrl(QWidget* parent) : QTreeView(parent), m_pModel(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("FindSortListCtrl"));
    setRootIsDecorated(false);
    setModel(m_pModel);
}

void CFindSortListCtrl::InitColumns()
{
    m_pModel->setHorizontalHeaderLabels({DialogText::Load(157), DialogText::Load(158), DialogText::Load(134),
                                         DialogText::Load(159), DialogText::Load(135), DialogText::Load(160),
                                         DialogText::Load(161)});
    OnSize(viewport()->width());
}

void CFindSortListCtrl::OnSize(int w)
{
    const int widths[] = {w / 12, w / 8, w / 4, w / 4, w / 12, w / 8, w / 8};
    for (int c = 0; c < m_pModel->columnCount(); ++c) setColumnWidth(c, widths[c]);
}

void CFindSortListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    OnSize(viewport()->width());
}
