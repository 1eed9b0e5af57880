#pragma once
// Fixture members that catch what the station tells the operator for the
// test's lifetime: the alerts (message boxes) and the events of the event
// log. Any thread may add; the test reads copies.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "records/IAlertSink.h"
#include "records/IEventSink.h"
#include "records/Types.h"

// Installed as the operator's alert sink.
class ScopedAlerts : public IAlertSink {
public:
    ScopedAlerts();
    ~ScopedAlerts() override;
    ScopedAlerts(const ScopedAlerts&) = delete;
    ScopedAlerts& operator=(const ScopedAlerts&) = delete;

    void ShowAlert(const std::string& text, const std::string& caption) override;
    // The texts shown so far, in order.
    std::vector<std::string> Texts() const;
    // How many alerts had this text.
    int Count(const std::string& text) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, std::string>> m_alerts;
};

// Installed as the event log's pane.
class ScopedEvents : public IEventSink {
public:
    struct SEvent {
        u32 code;
        std::string text;
    };
    ScopedEvents();
    ~ScopedEvents() override;
    ScopedEvents(const ScopedEvents&) = delete;
    ScopedEvents& operator=(const ScopedEvents&) = delete;

    void AddLogItem(u64 time, u32 code, const std::string& text) override;
    std::vector<SEvent> Events() const;
    // The texts of the events with this code.
    std::vector<std::string> TextsOf(u32 code) const;

private:
    mutable std::mutex m_lock;
    std::vector<SEvent> m_events;
};
