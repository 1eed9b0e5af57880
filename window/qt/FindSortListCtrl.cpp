#include "FindSortListCtrl.h"

CFindSortListCtrl::CFindSortListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("FindSortListCtrl"));
    setRootIsDecorated(false);
}
