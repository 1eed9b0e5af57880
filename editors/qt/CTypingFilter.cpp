/*
 * Watches the key presses of one edit box, turns each into a character and lets the TypingFilter
 * rules for the box's kind decide on it. A refused key is swallowed before the box sees it;
 * anything that is not a typed character passes through.
 */
#include "CTypingFilter.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "TypingFilter.h"

// The box becomes the filter's parent, so Qt deletes the filter together with it.
CTypingFilter::CTypingFilter(QWidget* box, Kind kind, int maxLength)
    : QObject(box), m_kind(kind), m_maxLength(maxLength)
{
}

CTypingFilter* CTypingFilter::Attach(QWidget* box, Kind kind, int maxLength)
{
    auto* filter = new CTypingFilter(box, kind, maxLength);
    box->installEventFilter(filter);
    return filter;
}

QString CTypingFilter::StoredText(const QWidget* box)
{
    if (auto* line = qobject_cast<const QLineEdit*>(box)) return line->text();
    // A line break counts as two characters, as it is stored: "a", break, "b" has length 4, not 3.
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box))
        return plain->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return {};
}

bool CTypingFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste)) return false;
    char32_t typed = 0;
    if (key->key() == Qt::Key_Backspace) {
        typed = TypingFilter::kBackspace;
    } else {
        const QString text = key->text();
        // Arrow keys, function keys and Ctrl shortcuts such as copy must reach the box, so they
        // are not judged as text.
        if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & Qt::ControlModifier)) return false;
        typed = text.toUcs4().value(0);
    }
    // Returning true from an event filter stops the event, hence the negation.
    return !Accepts(static_cast<QWidget*>(watched), typed);
}

bool CTypingFilter::Accepts(QWidget* box, char32_t typed) const
{
    const QString text = StoredText(box);
    // Matters to the decimal kind only: a digit may enter a full box when it replaces selected
    // text.
    bool hasSelection = false;
    if (auto* line = qobject_cast<QLineEdit*>(box)) hasSelection = line->hasSelectedText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) hasSelection = plain->textCursor().hasSelection();
    const std::string utf8 = text.toStdString();
    switch (m_kind) {
    case Kind::LimitedText:
        return TypingFilter::TextBoxAccepts(utf8, static_cast<std::size_t>(m_maxLength), typed);
    case Kind::UnsignedDecimal:
        return TypingFilter::UnsignedDecimalAccepts(utf8, hasSelection, static_cast<std::size_t>(m_maxLength), typed);
    case Kind::SignedNumber:
        return TypingFilter::SignedNumberAccepts(typed);
    case Kind::Digits:
        return typed == TypingFilter::kBackspace || (typed >= '0' && typed <= '9');
    }
    return true;
}
