#pragma once
// A port engine on a fake transport, driven by hand-fed ticks, and units
// whose channels follow a script; plus the replies of units, built by hand.
#include <deque>
#include <string>
#include <vector>

#include "engine/FoundUnit.h"
#include "engine/ILineUnitFactory.h"
#include "engine/IUnitCommandLink.h"
#include "engine/ZorCom.h"
#include "records/Crc32Dll.h"

namespace linetest {

using Bytes = std::vector<u8>;

inline u8 XorOf(const Bytes& b, size_t from, size_t to)
{
    u8 x = 0;
    for (size_t i = from; i <= to; ++i) x ^= b[i];
    return x;
}

// 15-byte query reply (u16 ranges) of a unit with a version byte.
inline Bytes QueryReply15(u8 address, u8 version, u16 curRange = 1000, u16 voltRange = 5)
{
    Bytes b(15, 0);
    b[0] = 0xFF;
    b[1] = address;
    b[2] = version;
    b[3] = u8(curRange);
    b[4] = u8(curRange >> 8);
    b[5] = u8(voltRange);
    b[6] = u8(voltRange >> 8);
    b[13] = XorOf(b, 1, 12);
    b[14] = 0x5A;
    return b;
}

// 25-byte query reply of a unit with a detail version.
inline Bytes QueryReply25(u8 address, u32 detailVersion, u32 curRange = 1000, u32 voltRange = 5)
{
    Bytes b(25, 0);
    b[0] = 0xFF;
    b[1] = address;
    for (int i = 0; i < 4; ++i) {
        b[2 + i] = u8(detailVersion >> (8 * i));
        b[7 + i] = u8(curRange >> (8 * i));
        b[11 + i] = u8(voltRange >> (8 * i));
    }
    b[23] = XorOf(b, 1, 22);
    b[24] = 0x5A;
    return b;
}

inline Bytes DetailVersionReply(u8 address, const std::string& text)
{
    Bytes b(35, 0);
    b[0] = 0xFF;
    b[1] = address;
    for (size_t i = 0; i < 30 && i < text.size(); ++i) b[3 + i] = u8(text[i]);
    b[33] = XorOf(b, 1, 32);
    b[34] = 0x5A;
    return b;
}

// A sample reply of the length the firmware asks for; every channel's
// voltage code is `voltCode`.
inline Bytes SampleReply(u8 address, u32 firmware, u8 workMask = 0xFF, i16 voltCode = 8000)
{
    const size_t length = firmware >= 4097 ? 59 : firmware >= 104 ? 54 : 38;
    const size_t first = firmware >= 4097 ? 6 : 4;
    const size_t stride = firmware >= 104 ? 6 : 4;
    Bytes b(length, 0);
    b[0] = 0xFF;
    b[1] = address;
    b[firmware >= 4097 ? 4 : 2] = workMask;
    for (size_t k = 0; k < 8; ++k) {
        b[first + stride * k + 2] = u8(voltCode);
        b[first + stride * k + 3] = u8(u16(voltCode) >> 8);
    }
    if (length == 59) {
        u32 crc = CCrc32Dll::Instance().CalcCrc32(b.data(), 54);
        for (int i = 0; i < 4; ++i) b[54 + i] = u8(crc >> (8 * i));
    } else {
        b[length - 2] = XorOf(b, 1, length - 3);
    }
    b[length - 1] = 0x5A;
    return b;
}

inline Bytes Ack()
{
    return Bytes{0xFF, 0x00, 0x5A};
}

// A frame the engine wrote, with the tick count at the write.
struct SentFrame {
    int tick;
    Bytes bytes;
    u8 Address() const { return bytes.size() > 1 ? bytes[1] : 0; }
    u8 Command() const { return bytes.size() > 3 ? bytes[3] : 0xFF; }
};

// The engine over a fake transport: writes are recorded, replies are handed
// in by Reply(), ticks by Tick().
class CFakeLine : public CZorCom {
public:
    CFakeLine() : CZorCom("COM3") {}
    ~CFakeLine() override { Disconnect(); }

    bool Open(const char* name, u32 baud) override
    {
        SetPortName(name, baud);
        return true;
    }
    bool Close() override { return true; }
    bool WriteDataToCom(u32 length, u8* sent) override
    {
        m_Sent.push_back({m_nTicks, Bytes(m_SendBuf, m_SendBuf + length)});
        if (m_bFailWrites) return false;
        m_nRecvLen = 0;
        *sent = 1;
        return true;
    }
    bool ReadDataFromCom(i32* countdown) override
    {
        if (m_Pending.empty()) return true;
        for (u8 byte : m_Pending)
            if (m_nRecvLen < kBufferSize) m_RecvBuf[m_nRecvLen++] = byte;
        m_Pending.clear();
        *countdown = kReplyPauseTicks;
        return true;
    }

    void Reply(const Bytes& bytes)
    {
        m_Pending = bytes;
        OnBytesArrived();
    }
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            ++m_nTicks;
            OnTimer();
        }
    }
    // Ticks until the engine writes a frame (at most `limit` ticks); the
    // frame, or null.
    const SentFrame* TickUntilSent(int limit)
    {
        const size_t before = m_Sent.size();
        for (int i = 0; i < limit && m_Sent.size() == before; ++i) Tick();
        return m_Sent.size() > before ? &m_Sent.back() : nullptr;
    }
    const SentFrame& Last() const { return m_Sent.back(); }

    std::vector<SentFrame> m_Sent;
    Bytes m_Pending;
    int m_nTicks = 0;
    bool m_bFailWrites = false;
};

// A unit whose running channels and channel steps follow the test: every
// call the engine makes is written to a shared journal.
class CScriptedUnit : public CFoundUnit {
public:
    CScriptedUnit(int line, const st_UnitQueryInfo& info, std::vector<std::string>* journal)
        : CFoundUnit(line, info), m_pJournal(journal)
    {
    }

    bool HasRunningChl() const override
    {
        for (bool r : m_bRunning)
            if (r) return true;
        return false;
    }
    bool IsChlRunning(int chl) const override { return chl >= 0 && chl < 8 && m_bRunning[chl]; }
    void UpdateSample(const st_UnitSample& sample) override
    {
        CFoundUnit::UpdateSample(sample);
        Note("sample");
    }
    void OnSampleFail() override
    {
        CFoundUnit::OnSampleFail();
        Note("fail");
    }
    void OnTick(bool turn) override { m_nTurns += turn ? 1 : 0; }
    void OnStepAck(int chl) override { Note("stepack" + std::to_string(chl)); }
    void OnStopAck(int chl) override { Note("stopack" + std::to_string(chl)); }
    void SaveStatus() override { Note("save"); }
    bool ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl) override
    {
        Note("next" + std::to_string(chl));
        if (!m_bStepCommand[chl]) return false;
        m_bStepCommand[chl] = false;
        return link.SendStepCommand(unitIndex, chl, 1, 100, 0);
    }
    bool ChannelCheckStop(IUnitCommandLink& link, int unitIndex, int chl) override
    {
        if (!m_bStopRequest[chl]) return false;
        m_bStopRequest[chl] = false;
        Note("stop" + std::to_string(chl));
        return link.SendStop(unitIndex, chl);
    }
    bool ChannelCanStartup(IUnitCommandLink& link, int unitIndex, int chl) override
    {
        if (!m_bStartRequest[chl]) return false;
        m_bStartRequest[chl] = false;
        Note("start" + std::to_string(chl));
        return link.SendStepCommand(unitIndex, chl, 2, 200, 0);
    }

    bool m_bRunning[8] = {};
    bool m_bStepCommand[8] = {};
    bool m_bStopRequest[8] = {};
    bool m_bStartRequest[8] = {};
    // Ticks that gave the unit its turn for its second's work.
    int m_nTurns = 0;

private:
    void Note(const std::string& what)
    {
        if (m_pJournal) m_pJournal->push_back("u" + std::to_string(GetAddress()) + ":" + what);
    }
    std::vector<std::string>* m_pJournal;
};

// Makes scripted units and keeps pointers to them for the test.
class CScriptedUnitFactory : public ILineUnitFactory {
public:
    std::unique_ptr<ILineUnit> CreateUnit(int line, const st_UnitQueryInfo& info, const std::string&,
                                          const u64*) override
    {
        auto unit = std::make_unique<CScriptedUnit>(line, info, &m_Journal);
        m_Units.push_back(unit.get());
        return unit;
    }
    std::vector<CScriptedUnit*> m_Units;
    std::vector<std::string> m_Journal;
};

} // namespace linetest
