#include "DockFindDlg.h"

CDockFindDlg::CDockFindDlg(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DockFindDlg")); }
