#include "DockLogView.h"

#include <QDateTime>
#include <QMetaObject>

CDockLogView::CDockLogView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("DockLogView"));
    setRootIsDecorated(false);
}

void CDockLogView::InitColumns() { setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Code"), QStringLiteral("Text")}); }

void CDockLogView::AddLogItem(u64 time, u32 code, const std::string& text)
{
    const QStringList row{QDateTime::fromSecsSinceEpoch(qint64(time)).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")),
                          QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')), QString::fromStdString(text)};
    QMetaObject::invokeMethod(this, [this, row] { insertTopLevelItem(0, new QTreeWidgetItem(row)); }, Qt::QueuedConnection);
}
