#pragma once
#include <mutex>
#include <string>

#include "IAlertSink.h"

// The process-wide way to the operator's message boxes for code that has no
// window of its own. Without an installed sink the alert is only dropped:
// every caller also writes its own debug-log line.
class COperatorAlert {
public:
    static COperatorAlert& Instance();

    // The caller keeps the sink alive while it is installed; null removes it.
    void SetSink(IAlertSink* sink);
    // Hands the message to the sink, which only queues it (see IAlertSink).
    void Show(const std::string& text, const std::string& caption);

private:
    COperatorAlert() = default;

    // Held only while the sink queues a message; nothing is locked inside it.
    std::mutex m_lock;
    IAlertSink* m_pSink = nullptr;
};
