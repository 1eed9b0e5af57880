#include "WatchListView.h"

CWatchListView::CWatchListView(ILineSnapshotSource& source, QWidget* parent) : QTreeWidget(parent), m_Source(source)
{
    setObjectName(QStringLiteral("WatchListView"));
    setRootIsDecorated(false);
    m_Timer.setInterval(900);
    connect(&m_Timer, &QTimer::timeout, this, &CWatchListView::Refresh);
}

void CWatchListView::InitColumns() { setHeaderLabels({QStringLiteral("#")}); }

void CWatchListView::SetLine(const std::string& line)
{
    m_strLine = line;
    Refresh();
}

void CWatchListView::EnableRefresh(bool on)
{
    if (on && !m_Timer.isActive()) m_Timer.start();
    if (!on) m_Timer.stop();
}

void CWatchListView::Refresh()
{
    SLineView view;
    if (m_strLine.empty() || !m_Source.TakeLineSnapshot(m_strLine, view)) view = SLineView{};
    const int rows = int(view.units.size()) * SUnitView::kChannels;
    while (topLevelItemCount() > rows) delete takeTopLevelItem(topLevelItemCount() - 1);
    while (topLevelItemCount() < rows)
        addTopLevelItem(new QTreeWidgetItem(QStringList{QString::number(topLevelItemCount() + 1)}));
}
