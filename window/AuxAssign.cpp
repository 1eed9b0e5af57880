#include "AuxAssign.h"

#include "AuxMgr.h"

namespace {

// The port copy holds at most 23 characters.
constexpr size_t kMaxPortCopy = 23;

} // namespace

bool CAuxAssign::HasMenu() const { return m_aux.IsLoaded(); }

bool CAuxAssign::OnAuxAssign(const std::string& lastNodeText, IAuxConfDialog& dialog)
{
    if (!m_aux.IsLoaded()) return false;
    m_aux.LoadSettings();
    SAuxConfValues values;
    values.strPort = m_aux.Port().substr(0, kMaxPortCopy);
    values.nBaudRate = m_aux.BaudRate();
    values.nLinkUnit = m_aux.LinkUnit();
    // A COM line's node is its port: the channel is most likely on it.
    if (lastNodeText.rfind("COM", 0) == 0) values.strPort = lastNodeText.substr(0, kMaxPortCopy);
    if (!dialog.Edit(values)) return false;
    m_aux.SetPort(values.strPort);
    m_aux.SetBaudRate(values.nBaudRate);
    m_aux.SetLinkUnit(values.nLinkUnit);
    m_aux.SaveSettings();
    return true;
}
