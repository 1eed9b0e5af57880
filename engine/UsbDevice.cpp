/*
 * Runs one polled FTDI line: a read thread gathers reply bytes in the receive buffer and passes
 * them on through OnResponse, while requests leave from the send buffer over the same adapter
 * handle. The handle, the open flag and the receive length are shared, so opening, closing and the
 * read loop touch them under the engine lock. A failed read or write only raises the reconnect
 * flag; the read thread acts on it later, dropping the old handle and opening the adapter afresh.
 */
#include "UsbDevice.h"

#include <cstdlib>

#include "StatusPostBatch.h"
#include "records/LogFile.h"

CUsbDevice::CUsbDevice(const std::string& name, CUsbFtdi* ftdi) : COneDevice(name), m_pFtdi(ftdi) {}

CUsbDevice::~CUsbDevice()
{
    CUsbDevice::Disconnect();
}

ftdi_context* CUsbDevice::OpenAdapter(bool reconnect)
{
    // A null driver object fails here like a missing adapter, so a handle that is not null proves
    // m_pFtdi usable below.
    ftdi_context* handle = m_pFtdi ? m_pFtdi->OpenByLocation(m_nLocationId) : nullptr;
    if (!handle) {
        // A reconnection stays silent here because OnThreadProc repeats it and thins out its own
        // failure messages.
        if (!reconnect)
            CLogFile::Instance().WriteLog(LOG_HIT, "CUsbDevice::Open: Open USB(%s) Error!", GetPortName().c_str());
        return nullptr;
    }
    if (!m_pFtdi->SetLineSettings(handle)) {
        CLogFile::Instance().WriteLog(LOG_HIT, "CUsbDevice::%s: SetBaudRate USB(%s) Error!",
                                      reconnect ? "TestUsbConnect" : "Open", GetPortName().c_str());
        // The caller sees only null, so the opened handle has to be released here.
        m_pFtdi->CloseDevice(handle);
        return nullptr;
    }
    return handle;
}

bool CUsbDevice::Open(const char* name, u32 baud)
{
    // The baud is always 9600 on an FTDI line.
    SetPortName(name, baud);
    HALVIK::CLockGuard guard(m_EngineLock);
    m_bOpened = 0;
    m_bReconnect = false;
    // The name "275" gives 275, which is 0x113: bus 1, ports 1 and 3. A name without leading
    // digits gives 0.
    m_nLocationId = u32(std::strtoul(GetPortName().c_str(), nullptr, 10));
    m_hDevice = OpenAdapter(false);
    if (!m_hDevice) return false;
    m_bOpened = 1;
    CLogFile::Instance().WriteLog(LOG_HIT, "CUsbDevice::Open: Open USB(%s) Successfully!", GetPortName().c_str());
    return true;
}

bool CUsbDevice::Close()
{
    HALVIK::CLockGuard guard(m_EngineLock);
    if (m_bOpened && m_hDevice) m_pFtdi->CloseDevice(m_hDevice);
    m_hDevice = nullptr;
    m_bOpened = 0;
    return true;
}

bool CUsbDevice::WriteDataToCom(u32 length, u8* sent)
{
    // Outstanding even when the write fails: it then runs into its time-out.
    m_nRecvLen = 0;
    *sent = 1;
    // While TestUsbConnect has the handle taken away, writes end here without a log line or a new
    // reconnect request.
    if (!m_pFtdi || !m_pFtdi->IsLoaded() || !m_hDevice) return false;
    if (m_pFtdi->Write(m_hDevice, m_SendBuf, length)) return true;
    CLogFile::Instance().WriteLog(LOG_HIT, "CUsbDevice::WriteDataToCom: Write USB(%s) len=%d Error!",
                                  GetPortName().c_str(), int(length));
    m_bReconnect = true;
    return false;
}

bool CUsbDevice::ReadDataFromCom(i32* countdown)
{
    if (!m_pFtdi || !m_pFtdi->IsLoaded() || !m_hDevice) return false;
    u8 scratch[kBufferSize];
    const u32 room = kBufferSize - m_nRecvLen;
    // Bytes beyond the buffer are read and dropped.
    u8* target = room > 0 ? m_RecvBuf + m_nRecvLen : scratch;
    u32 got = 0;
    // With the buffer full, room is 0 and the read goes to scratch, so m_nRecvLen cannot grow past
    // kBufferSize.
    if (!m_pFtdi->Read(m_hDevice, target, room > 0 ? room : kBufferSize, &got)) {
        CLogFile::Instance().WriteLog(LOG_HIT, "CUsbDevice::ReadDataFromCom():  Read USB(%s) len=%d Error!",
                                      GetPortName().c_str(), int(m_nRecvLen));
        m_bReconnect = true;
        return false;
    }
    // Silence is a success, not an error: the countdown is left alone and the read thread is told
    // to pause.
    if (got == 0) {
        m_bNothingRead = 1;
        return true;
    }
    if (room > 0) {
        m_nRecvLen += got;
        *countdown = kReplyPauseTicks;
    }
    return true;
}

bool CUsbDevice::TestUsbConnect()
{
    // The slow USB work runs outside the engine lock; the tick meanwhile
    // sees no adapter and its writes fail into their time-outs.
    ftdi_context* old = nullptr;
    {
        HALVIK::CLockGuard guard(m_EngineLock);
        // Taking the handle out under the lock keeps a concurrent Close or write from using it
        // once it is closed below.
        old = m_hDevice;
        m_hDevice = nullptr;
        m_bOpened = 0;
    }
    if (old) m_pFtdi->CloseDevice(old);
    if (!m_pFtdi) return false;
    m_pFtdi->Rescan();
    ftdi_context* handle = OpenAdapter(true);
    if (!handle) return false;
    HALVIK::CLockGuard guard(m_EngineLock);
    m_hDevice = handle;
    m_bOpened = 1;
    return true;
}

void CUsbDevice::OnThreadProc()
{
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "CUsbDevice::OnThreadProc: Read Com Data Thread!");
    for (;;) {
        // The pauses run outside the engine lock, so the tick never waits
        // behind them.
        int pause = 0;
        {
            HALVIK::CLockGuard guard(m_EngineLock);
            // The units' saves leave after the next request.
            CStatusPostBatch posts;
            if (m_bOpened && m_hDevice && m_pFtdi && m_pFtdi->IsLoaded()) {
                // ReadDataFromCom only ever sets this flag, so it is cleared before each read.
                m_bNothingRead = 0;
                if (!ReadDataFromCom(&m_nCountdown))
                    pause = 50;
                else if (m_bNothingRead)
                    pause = 10;
                else
                    OnResponse(true);
            } else {
                pause = 10;
            }
        }
        // After received bytes pause is still 0 and the loop reads on at once. A true result from
        // the wait ends the thread.
        if (pause > 0 && m_StopEvent.Wait(pause)) return;
        if (m_bReconnect) {
            if (TestUsbConnect()) {
                m_bReconnect = false;
                log.WriteLog(LOG_HIT, "CUsbDevice::OnThreadProc():  ReConnect USB %s Success!", GetPortName().c_str());
            } else {
                {
                    // The outstanding request counts as timed out.
                    HALVIK::CLockGuard guard(m_EngineLock);
                    OnResponse(false);
                }
                const int before = m_nReconnectFailures++;
                // Failures 1, 1001, 2001 and so on are logged; a success does not reset the count.
                if (before % 1000 == 0)
                    log.WriteLog(LOG_ERROR, "CUsbDevice::OnThreadProc():  ReConnect USB %s (count:%d) Fail!",
                                 GetPortName().c_str(), before + 1);
                if (m_StopEvent.Wait(m_nReconnectPauseMs)) return;
            }
        }
        if (m_StopEvent.IsSet()) return;
    }
}

bool CUsbDevice::Connect(const char* name, u32 baud)
{
    return DoConnect(name, baud, "CUsbDevice::Connect: Init!", "CUsbDevice::Connect: Open Usb Error!",
                     "CUsbDevice::Connect: StartMonitor Error!", "CUsbDevice::Connect: StartTimer Error!");
}

bool CUsbDevice::Disconnect()
{
    return DoDisconnect("CUsbDevice::Disconnect: Init!");
}
