#pragma once
#include <atomic>
#include <string>

#include "ZorTimerPolicy.h"
#include "records/LogFile.h"
#include "records/Types.h"

// Connect and disconnect of a line: the port, its read thread and its 5 ms
// tick start and stop together. TDerived is the line class the tick calls
// (OnTimer); TProtocol the engine with its transport and read thread.
//
// Disconnect joins the tick and the read thread before it closes the port,
// so it must be called neither from those threads nor with the engine lock
// held. The most derived line class disconnects in its destructor.
template <class TDerived, class TProtocol>
class CControl : public TProtocol, public CZorTimerPolicy<TDerived> {
public:
    explicit CControl(const std::string& portName) : TProtocol(portName) {}
    // A line that was not disconnected by its most derived class still has
    // its tick and read thread stopped before the engine goes.
    ~CControl() override
    {
        this->KillTimer();
        this->StopMonitor();
    }

    virtual bool Connect(const char* portName, u32 baud)
    {
        return DoConnect(portName, baud, "CControl::Connect: Init!", "CControl::Connect: Open Com Error!",
                         "CControl::Connect: StartMonitor Error!", "CControl::Connect: StartTimer Error!");
    }
    virtual bool Disconnect() { return DoDisconnect("CControl::Disconnect: Init!"); }

    bool IsConnected() const { return m_bConnected.load() != 0; }
    void OnWalkEnded() override { this->WakeTimer(); }

    std::atomic<u8> m_bConnected{0};

protected:
    bool DoConnect(const char* portName, u32 baud, const char* init, const char* openError, const char* monitorError,
                   const char* timerError)
    {
        CLogFile& log = CLogFile::Instance();
        log.WriteLog(LOG_HIT, "%s", init);
        if (!this->Open(portName, baud)) {
            log.WriteLog(LOG_ERROR, "%s", openError);
            return false;
        }
        if (!this->StartMonitor()) {
            log.WriteLog(LOG_ERROR, "%s", monitorError);
            return false;
        }
        m_bConnected = this->StartTimer() ? 1 : 0;
        if (!m_bConnected) log.WriteLog(LOG_ERROR, "%s", timerError);
        return m_bConnected != 0;
    }

    bool DoDisconnect(const char* init)
    {
        CLogFile& log = CLogFile::Instance();
        log.WriteLog(LOG_HIT, "%s", init);
        if (this->IsTimerThread() || this->IsMonitorThread()) {
            // Joining our own thread would never return; the caller must
            // hand the disconnect to another thread.
            log.WriteLog(LOG_ERROR, "CControl::Disconnect: called on the line's own thread!");
            return m_bConnected != 0;
        }
        this->KillTimer();
        this->StopMonitor();
        m_bConnected = this->Close() ? 0 : 1;
        return m_bConnected != 0;
    }
};
