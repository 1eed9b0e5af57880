#pragma once
#include <QObject>

class QWidget;

// Judges the characters typed into an edit box (QLineEdit or
// QPlainTextEdit), and those an input method commits to it, and drops the
// ones its kind refuses, silently. Pasting and keys that type nothing are not
// filtered.
class CTypingFilter : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        LimitedText,     // creator, batch number, remark: a length limit in file bytes
        UnsignedDecimal, // specific capacity: digits and one point, a length limit
        UnsignedReal,    // record intervals, current range: digits and one point
        SignedNumber,    // real step values: digits, point, minus
        Digits,          // interval boxes, time and cycle cells
    };

    // Installs a filter owned by `box`.
    static CTypingFilter* Attach(QWidget* box, Kind kind, int maxLength = 0);

    // The text of a box as the step programs store it: the lines of a
    // multi-line box end in CR LF, as the text fields of the files hold them.
    static QString StoredText(const QWidget* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTypingFilter(QWidget* box, Kind kind, int maxLength);
    static bool HasSelection(const QWidget* box);
    // What the filter leaves of an input method's committed text.
    QString FilterCommitted(const QWidget* box, const QString& committed) const;
    bool Accepts(const QString& storedText, bool hasSelection, char32_t typed) const;

    Kind m_kind;
    int m_maxLength;
};
