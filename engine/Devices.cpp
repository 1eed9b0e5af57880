#include "Devices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "IDeviceListSink.h"
#include "LineDataDirs.h"
#include "UnitRecovery.h"
#include "records/LogFile.h"
#include "records/ResString.h"
#include "records/ZorAppModule.h"

namespace {

constexpr u32 kIdsUnitsFound = 141;
constexpr u32 kIdsNoUnitFound = 142;
// Addresses a search may probe: 0xFE addresses every unit at once.
constexpr int kHighestProbeAddress = 0xFD;
// Time for the broadcast stop to leave the port before it is closed.
constexpr auto kStopDrain = std::chrono::milliseconds(50);

// True when the text's conversions are exactly `expected` ("sd": a %s, then
// a %d), so a translated text cannot read arguments that are not there.
bool HasConversions(const std::string& text, const std::string& expected)
{
    std::string found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (++i == text.size()) return false;
        if (text[i] != '%') found += text[i];
    }
    return found == expected;
}

std::string FormatText(u32 id, const std::string& conversions, const std::string& portName, int count)
{
    std::string format = LoadResString(id);
    if (!HasConversions(format, conversions)) format = LoadBuiltinString(id);
    char text[512];
    const int length = std::snprintf(text, sizeof text, format.c_str(), portName.c_str(), count);
    return length < 0 ? std::string() : std::string(text, std::min(size_t(length), sizeof text - 1));
}

} // namespace

CDevices::CDevices(const Sources& sources, IChannelRecorder* pRecorder)
    : CQueryDevice(sources), m_UnitFactory(pRecorder)
{
    m_pfnRestoreUnits = [](CProtocolPolicy& engine, int firstUnit) {
        CUnitRecovery::RestoreUnits(engine, firstUnit);
    };
}

CDevices::~CDevices()
{
    CloseAll();
}

std::string CDevices::UnitsFoundText(const std::string& portName, int unitCount)
{
    if (unitCount > 0) return FormatText(kIdsUnitsFound, "sd", portName, unitCount);
    return FormatText(kIdsNoUnitFound, "s", portName, 0);
}

void CDevices::PrepareEngine(CProtocolPolicy& engine)
{
    const std::string& name = engine.GetPortName();
    const int limit = _Module.GetDeviceMaxCount(name);
    const int clamped = std::clamp(limit, 0, kHighestProbeAddress);
    if (clamped != limit)
        CLogFile::Instance().WriteLog(LOG_WARN, "CDevices::PrepareEngine [DEVICE] %s=%d out of range, %d used",
                                      name.c_str(), limit, clamped);
    engine.m_nMaxAddress = clamped;
    engine.SetUnitFactory(&m_UnitFactory);
    engine.m_pfnRestoreUnits = m_pfnRestoreUnits;
    engine.m_pfnIsUnitRunning = [](CProtocolPolicy& line, u8 address) {
        return CUnitRecovery::IsUnitRunning(line.m_strDevicePath, address);
    };
}

bool CDevices::OpenAll()
{
    if (!m_ComDevices.empty() || !m_UsbDevices.empty()) {
        CLogFile::Instance().WriteLog(LOG_WARN, "CDevices::OpenAll: the lines are open already");
        return true;
    }
    // Every line is made before the first one starts: a line's thread looks
    // lines up when its search ends, so the lists never change under it.
    for (const std::string& name : m_ComNames) {
        auto engine = std::make_unique<COneDevice>(name);
        PrepareEngine(*engine);
        engine->m_pfnUnitsFound = [this](const std::string& port, int count) { OnComUnitsFound(port, count); };
        m_ComDevices.push_back(std::move(engine));
    }
    for (u32 location : m_UsbLocations) {
        std::unique_ptr<CUsbDevice> engine;
        try {
            engine = std::make_unique<CUsbDevice>(std::to_string(location), &m_UsbFtdi);
        } catch (const std::exception& e) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CDevices::OpenAll: USB(%u) %s", location, e.what());
            break;
        }
        PrepareEngine(*engine);
        engine->m_pfnUnitsFound = [this](const std::string& port, int count) { OnUsbUnitsFound(port, count); };
        m_UsbDevices.push_back(std::move(engine));
    }
    for (size_t i = 0; i < m_ComDevices.size(); ++i) {
        COneDevice& line = *m_ComDevices[i];
        // A port that did not open still gets its search (its first probe
        // cannot be written) and its folders.
        line.Connect(m_ComNames[i].c_str(), kBaud);
        line.StartQuery();
        CLineDataDirs::CreateDataDirs(line.GetPortName());
    }
    for (auto& engine : m_UsbDevices) {
        CUsbDevice& line = *engine;
        if (line.Connect(line.GetPortName().c_str(), kBaud)) {
            line.StartQuery();
            CLineDataDirs::CreateDataDirs(line.GetPortName());
        }
    }
    return m_UsbDevices.size() == m_UsbLocations.size();
}

void CDevices::Requery(COneDevice& engine)
{
    // Asked from an event that a walk of the window over this line's units
    // let through: the walk goes on with these units, so the line is left
    // as it is.
    if (engine.IsListWalked()) {
        CLogFile::Instance().WriteLog(LOG_WARN, "CDevices::Requery(%s): the unit list is being walked, no requery!",
                                      engine.GetPortName().c_str());
        return;
    }
    if (engine.IsConnected()) {
        engine.Disconnect();
        {
            HALVIK::CLockGuard guard(engine.m_UnitListLock);
            engine.Clear();
        }
        if (m_pSink) m_pSink->ClearDeviceNode(engine.GetPortName());
    }
    if (engine.Connect(engine.GetPortName().c_str(), kBaud)) engine.StartQuery();
}

void CDevices::RequeryCom(const std::string& portName)
{
    if (COneDevice* engine = FindComDevice(portName)) Requery(*engine);
}

void CDevices::RequeryUsb(int index)
{
    if (CUsbDevice* engine = GetUsbDevice(index)) Requery(*engine);
}

void CDevices::StopAndDisconnect(const std::string& portName)
{
    COneDevice* engine = FindComDevice(portName);
    if (!engine || !engine->IsConnected()) return;
    engine->BroadcastStopAll();
    std::this_thread::sleep_for(kStopDrain);
    engine->Disconnect();
}

void CDevices::CloseAll()
{
    auto close = [](COneDevice& engine) {
        if (engine.IsConnected()) engine.Disconnect();
        _Module.SetDeviceMaxCount(engine.GetPortName(), engine.m_nMaxAddress.load());
    };
    for (auto& engine : m_ComDevices) close(*engine);
    for (auto& engine : m_UsbDevices) close(*engine);
    m_ComDevices.clear();
    m_UsbDevices.clear();
}

COneDevice* CDevices::FindComDevice(const std::string& portName) const
{
    for (const auto& engine : m_ComDevices)
        if (engine->GetPortName() == portName) return engine.get();
    return nullptr;
}

CUsbDevice* CDevices::FindUsbDevice(const std::string& name) const
{
    for (const auto& engine : m_UsbDevices)
        if (engine->GetPortName() == name) return engine.get();
    return nullptr;
}

COneDevice* CDevices::GetComDevice(int index) const
{
    return index >= 0 && index < GetComDeviceCount() ? m_ComDevices[size_t(index)].get() : nullptr;
}

CUsbDevice* CDevices::GetUsbDevice(int index) const
{
    return index >= 0 && index < GetUsbDeviceCount() ? m_UsbDevices[size_t(index)].get() : nullptr;
}

void CDevices::OnComUnitsFound(const std::string& portName, int unitCount)
{
    OnUnitsFound(portName, unitCount, kKindCom);
}

void CDevices::OnUsbUnitsFound(const std::string& portName, int unitCount)
{
    OnUnitsFound(portName, unitCount, kKindUsb);
}

void CDevices::OnUnitsFound(const std::string& portName, int unitCount, int kind)
{
    HALVIK::CLockGuard guard(m_DeviceSearchLock);
    const std::string text = UnitsFoundText(portName, unitCount);
    if (!m_pSink) return;
    // This runs on the line's own thread, which cannot join itself: the
    // owner closes the line (only COM lines are closed for want of units).
    // A line whose running units did not answer yet stays open for them.
    const COneDevice* line = FindComDevice(portName);
    if (unitCount <= 0 && kind == kKindCom && !(line && line->IsAwaitingUnits()))
        m_pSink->CloseDeviceLater(portName);
    m_pSink->UpdateTreeNode(portName, kind);
    m_pSink->SetStatusText(text);
}
