/*
 * Forwards each prompt to whichever host DialogHost() returns at that moment, so a host installed
 * later is used too.
 */
#include "HostPrompts.h"

#include <QString>

#include "IDialogHost.h"

CHostPrompts::CHostPrompts(QWidget* owner, ControlLookup lookup) : m_owner(owner), m_lookup(std::move(lookup)) {}

void CHostPrompts::ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon)
{
    DialogHost().ShowMessage(m_owner, QString::fromStdString(text), QString::fromStdString(caption), icon);
}

void CHostPrompts::Beep() { DialogHost().Beep(); }

void CHostPrompts::FocusControl(int controlId)
{
    // With no lookup, or no widget for the id, the focus stays put.
    if (QWidget* widget = m_lookup ? m_lookup(controlId) : nullptr) DialogHost().Focus(widget);
}
