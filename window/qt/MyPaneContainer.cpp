/*
 * Draws a caption band and keeps one client widget filling the space below it. SetClient and every
 * resize go through LayoutClient, so the client follows the container's size. SetTitle and
 * SetCustomHeader only store state and ask for a repaint; paintEvent then picks one of the two
 * header styles.
 */
#include "MyPaneContainer.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

CMyPaneContainer::CMyPaneContainer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaneContainer"));
    m_TitleFont.setFamily(QStringLiteral("Arial"));
    m_TitleFont.setPixelSize(18);
    m_TitleFont.setWeight(QFont::Bold);
}

void CMyPaneContainer::SetTitle(const QString& title)
{
    // Title() returns the shortened text too, as the cut is made on storing.
    m_strTitle = title.left(kMaxTitle);
    update(0, 0, width(), kHeaderHeight);
}

void CMyPaneContainer::SetCustomHeader(bool on)
{
    m_bCustomHeader = on;
    update();
}

void CMyPaneContainer::SetClient(QWidget* client)
{
    m_pClient = client;
    if (client) {
        client->setParent(this);
        // Qt hides a widget when its parent changes, so it must be shown again.
        client->show();
    }
    LayoutClient();
}

void CMyPaneContainer::resizeEvent(QResizeEvent*) { LayoutClient(); }

void CMyPaneContainer::LayoutClient()
{
    // A container 20 pixels high gives the client height 0, not -5.
    if (m_pClient) m_pClient->setGeometry(0, kHeaderHeight, width(), qMax(0, height() - kHeaderHeight));
}

void CMyPaneContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect band(0, 0, width(), kHeaderHeight);
    if (m_bCustomHeader) {
        painter.fillRect(band, QColor(192, 192, 192));
        // Covers all but the band's bottom two rows, which stay light as a dividing line.
        painter.fillRect(QRect(0, 0, width(), kHeaderHeight - 2), QColor(128, 128, 128));
        // The title keeps to the band's last quarter, right-aligned.
        QRect text = band.adjusted(4, 0, -4, 0);
        // At width 400 the text starts at 300; in a very narrow band the 4-pixel margin wins.
        text.setLeft(qMax(text.left(), band.width() * 3 / 4));
        painter.setFont(m_TitleFont);
        painter.setPen(Qt::white);
        // Measured through the painter after setFont, so the cut matches the bold title font.
        const QString shown = painter.fontMetrics().elidedText(m_strTitle, Qt::ElideRight, text.width());
        painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    } else {
        painter.fillRect(band, palette().button());
        painter.setPen(palette().mid().color());
        painter.drawLine(band.bottomLeft(), band.bottomRight());
        painter.setPen(palette().windowText().color());
        const QRect text = band.adjusted(4, 0, -4, 0);
        const QString shown = fontMetrics().elidedText(m_strTitle, Qt::ElideRight, text.width());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    if (!m_pClient) painter.fillRect(rect().adjusted(0, kHeaderHeight, 0, 0), palette().dark());
}
