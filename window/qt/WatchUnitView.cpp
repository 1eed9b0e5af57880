#include "WatchUnitView.h"

#include <QPainter>

namespace {
constexpr int kRefreshMs = 900;
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 90;
} // namespace

CWatchUnitView::CWatchUnitView(ILineSnapshotSource& source, QWidget* parent) : QWidget(parent), m_Source(source)
{
    setObjectName(QStringLiteral("WatchUnitView"));
    m_Timer.setInterval(kRefreshMs);
    connect(&m_Timer, &QTimer::timeout, this, &CWatchUnitView::Refresh);
}

void CWatchUnitView::SetLine(const std::string& line)
{
    m_strLine = line;
    m_SelMask = st_UnitChlMask{};
    Refresh();
}

void CWatchUnitView::EnableRefresh(bool on)
{
    if (on && !m_Timer.isActive()) m_Timer.start();
    if (!on) m_Timer.stop();
}

void CWatchUnitView::Refresh()
{
    SLineView view;
    if (m_strLine.empty() || !m_Source.TakeLineSnapshot(m_strLine, view)) view = SLineView{};
    m_View = std::move(view);
    update();
}

void CWatchUnitView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(192, 192, 192));
    for (size_t row = 0; row < m_View.units.size(); ++row) {
        for (int column = 0; column < SUnitView::kChannels; ++column) {
            const QRect cell(column * kCellWidth, int(row) * kCellHeight, kCellWidth - 1, kCellHeight - 1);
            painter.fillRect(cell, m_View.units[row].channels[column].bRunning ? QColor(0, 160, 0) : QColor(230, 230, 230));
            painter.drawRect(cell);
        }
    }
}
