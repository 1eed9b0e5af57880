/*
 * Installs an object as the sink of a process-wide service when it is built and clears that sink
 * when it goes. The end sets null rather than the sink before, so two objects of one kind must not
 * overlap. Reports are appended under m_lock and the readers copy under the same lock, so a test
 * can look while other threads still report.
 */
#include "ScopedNotices.h"

#include <algorithm>

#include "records/EventLog.h"
#include "records/OperatorAlert.h"

ScopedAlerts::ScopedAlerts() { COperatorAlert::Instance().SetSink(this); }

ScopedAlerts::~ScopedAlerts() { COperatorAlert::Instance().SetSink(nullptr); }

void ScopedAlerts::ShowAlert(const std::string& text, const std::string& caption)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_alerts.emplace_back(text, caption);
}

std::vector<std::string> ScopedAlerts::Texts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    for (const auto& alert : m_alerts) out.push_back(alert.first);
    return out;
}

int ScopedAlerts::Count(const std::string& text) const
{
    // Counts in a copy, with m_lock already let go: holding it here would deadlock inside Texts.
    const auto texts = Texts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

ScopedEvents::ScopedEvents() { CEventLog::Instance().SetEventSink(this); }

ScopedEvents::~ScopedEvents() { CEventLog::Instance().SetEventSink(nullptr); }

void ScopedEvents::AddLogItem(u64 /*time*/, u32 code, const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back({code, text});
}

std::vector<ScopedEvents::SEvent> ScopedEvents::Events() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
}

std::vector<std::string> ScopedEvents::TextsOf(u32 code) const
{
    std::vector<std::string> out;
    for (const auto& event : Events())
        if (event.code == code) out.push_back(event.text);
    return out;
}
