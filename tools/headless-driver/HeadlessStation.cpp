#include "HeadlessStation.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "engine/UnitChlMask.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitRecovery.h"
#include "records/LogFile.h"
#include "records/StepJobFile.h"

namespace {

// How long the driver waits for a signal before it looks at the lines' news.
constexpr long kPollNanoseconds = 20'000'000;

CQueryDevice::Sources SourcesFor(const SHeadlessOptions& options)
{
    CQueryDevice::Sources sources;
    if (options.bMappedOnly) {
        // A tty class without entries: only the [PORTS] map names lines.
        sources.strTtyClass = options.strAppFolder + "/.no-kernel-ports";
        sources.strFtdiLibrary.clear();
    }
    return sources;
}

} // namespace

CHeadlessStation::CHeadlessStation(const SHeadlessOptions& options) : m_Options(options) {}

CHeadlessStation::~CHeadlessStation()
{
    if (m_pDevices) m_pDevices->CloseAll();
}

bool CHeadlessStation::LoadJob()
{
    if (m_Options.strJobFile.empty()) return true;
    return CStepJobFile::Load(m_Options.strJobFile, m_Job) && m_Job.nStepCount > 0;
}

void CHeadlessStation::Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void CHeadlessStation::Post(EEvent kind, const std::string& text, int count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_Events.push_back(SEvent{kind, text, count});
}

void CHeadlessStation::UpdateTreeNode(const std::string& /*portName*/, int /*kind*/) {}

void CHeadlessStation::SetStatusText(const std::string& text) { Post(EEvent::Status, text); }

void CHeadlessStation::CloseDeviceLater(const std::string& portName) { Post(EEvent::Close, portName); }

void CHeadlessStation::ClearDeviceNode(const std::string& /*portName*/) {}

CProtocolPolicy* CHeadlessStation::FindLine(const std::string& portName) const
{
    if (COneDevice* line = m_pDevices->FindComDevice(portName)) return line;
    return m_pDevices->FindUsbDevice(portName);
}

int CHeadlessStation::Run()
{
    m_pDevices = std::make_unique<CDevices>(SourcesFor(m_Options), &m_Recorder);
    m_pDevices->SetSink(this);
    m_pDevices->m_pfnRestoreUnits = [this](CProtocolPolicy& line, int firstUnit) {
        CUnitRecovery::RestoreUnits(line, firstUnit);
        Post(EEvent::Restored, line.GetPortName(), line.GetUnitCount());
    };
    if (!m_pDevices->OpenAll()) CLogFile::Instance().WriteLog(LOG_ERROR, "zor_headless: not every line was opened");

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    const timespec poll{0, kPollNanoseconds};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &poll);
        HandleEvents();
        if (signal == SIGTERM || signal == SIGINT) break;
    }
    Shutdown();
    Say("stopped");
    return 0;
}

void CHeadlessStation::HandleEvents()
{
    std::deque<SEvent> events;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        events.swap(m_Events);
    }
    for (const SEvent& event : events) {
        switch (event.kind) {
        case EEvent::Status:
            Say("status " + event.strText);
            break;
        case EEvent::Restored:
            Say("restored " + event.strText + " " + std::to_string(event.nCount));
            StartOn(event.strText);
            break;
        case EEvent::Close:
            m_pDevices->StopAndDisconnect(event.strText);
            Say("closed " + event.strText);
            break;
        }
    }
}

void CHeadlessStation::StartOn(const std::string& portName)
{
    CProtocolPolicy* line = FindLine(portName);
    if (!line) return;
    // Each start is made once, by the run that was asked for it: a later
    // search of the line (a requery) only restores.
    for (auto it = m_Options.starts.begin(); it != m_Options.starts.end();) {
        if (it->strPort != portName) {
            ++it;
            continue;
        }
        st_UnitChlMask selection;
        {
            HALVIK::CLockGuard guard(line->m_UnitListLock);
            for (int u = 0; u < line->GetUnitCount(); ++u)
                if (line->GetUnit(u)->GetAddress() == it->byAddress) selection.Set(u, it->byChlMask);
        }
        const std::string what = portName + " " + std::to_string(it->byAddress);
        if (std::all_of(std::begin(selection.byChlMask), std::end(selection.byChlMask), [](u8 b) { return b == 0; })) {
            Say("start-failed " + what);
        } else {
            const std::string& db = m_Options.strDbFile;
            line->StartSelected(m_Job, selection, std::wstring(db.begin(), db.end()), std::string());
            Say("started " + what + " " + std::to_string(it->byChlMask));
        }
        it = m_Options.starts.erase(it);
    }
}

void CHeadlessStation::Shutdown()
{
    auto stop = [](COneDevice& line) {
        line.KillTimer();
        line.StopMonitor();
        if (line.HasRunningUnit()) line.StopAllForClose();
        HALVIK::CLockGuard guard(line.GetEngineLock());
        line.SaveRunningUnits();
    };
    for (int i = 0; i < m_pDevices->GetComDeviceCount(); ++i) stop(*m_pDevices->GetComDevice(i));
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i) stop(*m_pDevices->GetUsbDevice(i));
    m_pDevices->CloseAll();
}
