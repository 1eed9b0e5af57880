/*
 * Gives access to Qt widgets by numeric control id, so that code working with ids needs no widget
 * types. An id that is not registered, or whose widget is of an unsuitable kind, reads as empty or
 * unchecked, and setting it does nothing.
 */
#include "ControlMap.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "TypingFilter.h"

void CControlMap::Register(int controlId, QWidget* widget)
{
    // Registering an id again replaces its widget.
    m_controls[controlId] = widget;
    widget->setObjectName(QStringLiteral("id%1").arg(controlId));
}

QWidget* CControlMap::Control(int controlId) const
{
    const auto it = m_controls.find(controlId);
    return it == m_controls.end() ? nullptr : it->second;
}

std::string CControlMap::GetText(int controlId) const
{
    QWidget* widget = Control(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text().toStdString();
    // Multi-line text leaves with CR LF breaks, and SetText turns them back into the single LF
    // that Qt uses, so text survives a round trip.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return CTypingFilter::StoredText(plain).toStdString();
    return {};
}

void CControlMap::SetText(int controlId, const std::string& text)
{
    QWidget* widget = Control(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(QString::fromStdString(text));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

bool CControlMap::IsChecked(int controlId) const
{
    auto* button = qobject_cast<QAbstractButton*>(Control(controlId));
    return button && button->isChecked();
}

void CControlMap::SetChecked(int controlId, bool checked)
{
    // In Qt setChecked emits toggled but not clicked, so slots connected to clicked do not run
    // when a program is loaded.
    if (auto* button = qobject_cast<QAbstractButton*>(Control(controlId))) button->setChecked(checked);
}

void CControlMap::SetEnabled(int controlId, bool enabled)
{
    if (QWidget* widget = Control(controlId)) widget->setEnabled(enabled);
}
