/*
 * Passes alerts to the installed sink under the lock, so once SetSink returns, no Show is still
 * calling the previous sink.
 */
#include "OperatorAlert.h"

COperatorAlert& COperatorAlert::Instance()
{
    static COperatorAlert instance;
    return instance;
}

void COperatorAlert::SetSink(IAlertSink* sink)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pSink = sink;
}

void COperatorAlert::Show(const std::string& text, const std::string& caption)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pSink) m_pSink->ShowAlert(text, caption);
}
