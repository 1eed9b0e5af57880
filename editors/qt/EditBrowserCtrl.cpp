/*
 * Keeps a "..." button inside the right end of a line edit. Construction, a new width and every
 * resize all go through PlaceButton, which sets the button's place and the text margin together. A
 * click is only passed on as browseClicked.
 */
#include "EditBrowserCtrl.h"

#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

CEditBrowserCtrl::CEditBrowserCtrl(QWidget* parent) : QLineEdit(parent), m_button(new QToolButton(this))
{
    m_button->setText(QStringLiteral("..."));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    // The edit keeps the focus while its button is pressed.
    connect(m_button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (isEnabled()) Q_EMIT browseClicked(this);
    });
    PlaceButton();
}

void CEditBrowserCtrl::SetButtonWidth(int width)
{
    m_buttonWidth = width;
    PlaceButton();
}

int CEditBrowserCtrl::ButtonWidth() const
{
    if (m_buttonWidth != -1) return m_buttonWidth;
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inner = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // Four fifths of the inner height: 20 pixels give a 16-pixel button.
    return 8 * inner.height() / 10;
}

void CEditBrowserCtrl::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void CEditBrowserCtrl::PlaceButton()
{
    // The text area loses the button's width, so typed text never runs under it.
    setTextMargins(0, 0, 0, 0);
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect inner = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int width = ButtonWidth();
    // QRect::right() is the last pixel inside, hence the + 1: with right() = 101 and width 16 the
    // button starts at 86 and covers 86 to 101.
    m_button->setGeometry(inner.right() + 1 - width, inner.top(), width, inner.height());
    setTextMargins(0, 0, width, 0);
}
