/*
 * Sits in front of an edit box and decides which characters reach it. A key press is reduced to
 * one code point, judged by Accepts against the box's present text, and swallowed when refused.
 * Input method text is not swallowed but shortened inside its event, which then goes on to the
 * box. The filter keeps no text of its own, so each decision starts from what the box holds.
 */
#include "TypingFilter.h"

#include <limits>

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "editors/TypingFilter.h"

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
    // The letters a and b on two lines give four characters, not three, and this longer text is
    // what gets judged against the length limit.
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box))
        return plain->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return {};
}

bool CTypingFilter::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        // Text still being composed passes unjudged; it is filtered once the input method commits
        // it. The replacement range is handed back unchanged.
        if (!input->commitString().isEmpty())
            input->setCommitString(FilterCommitted(box, input->commitString()), input->replacementStart(),
                                   input->replacementLength());
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Paste)) return false;
    char32_t typed = 0;
    if (key->key() == Qt::Key_Backspace) {
        typed = TypingFilter::kBackspace;
    } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && qobject_cast<QPlainTextEdit*>(box)) {
        typed = TypingFilter::kLineBreak;
    } else {
        const QString text = key->text();
        // Arrows, function keys and Ctrl shortcuts pass through. So does Enter in a QLineEdit,
        // whose carriage return is not printable.
        if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & Qt::ControlModifier)) return false;
        typed = text.toUcs4().value(0);
    }
    // Returning true stops the event before the box sees it.
    return !Accepts(StoredText(box), HasSelection(box), typed);
}

bool CTypingFilter::HasSelection(const QWidget* box)
{
    if (auto* line = qobject_cast<const QLineEdit*>(box)) return line->hasSelectedText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(box)) return plain->textCursor().hasSelection();
    return false;
}

QString CTypingFilter::FilterCommitted(const QWidget* box, const QString& committed) const
{
    // Each character is judged as if typed after the ones taken before it.
    QString text = StoredText(box);
    bool hasSelection = HasSelection(box);
    QString taken;
    for (char32_t c : committed.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        const char32_t typed = c == U'\n' ? TypingFilter::kLineBreak : c;
        // A backspace code inside committed text is dropped, since it is no character to insert.
        if (c == TypingFilter::kBackspace || !Accepts(text, hasSelection, typed)) continue;
        taken += character;
        // A line break adds two characters to the judged text but stays a single one in the text
        // handed to the box.
        text += typed == TypingFilter::kLineBreak ? QStringLiteral("\r\n") : character;
        // The first character taken replaces the selection, so later ones are judged without it.
        hasSelection = false;
    }
    return taken;
}

bool CTypingFilter::Accepts(const QString& text, bool hasSelection, char32_t typed) const
{
    const std::string utf8 = text.toStdString();
    switch (m_kind) {
    case Kind::LimitedText:
        // The cast turns a negative limit into a huge one, so limits must be zero or more.
        return TypingFilter::TextBoxAccepts(utf8, static_cast<std::size_t>(m_maxLength), typed);
    case Kind::UnsignedDecimal:
        return TypingFilter::UnsignedDecimalAccepts(utf8, hasSelection, static_cast<std::size_t>(m_maxLength), typed);
    case Kind::UnsignedReal:
        // The same rule as UnsignedDecimal with a limit no text can reach; m_maxLength is ignored.
        return TypingFilter::UnsignedDecimalAccepts(utf8, hasSelection, std::numeric_limits<std::size_t>::max(), typed);
    case Kind::SignedNumber:
        return TypingFilter::SignedNumberAccepts(typed);
    case Kind::Digits:
        return TypingFilter::DigitsAccepts(typed);
    }
    return true;
}
