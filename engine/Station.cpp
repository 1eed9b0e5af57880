/*
 * Owns the list of serial and FTDI lines and stands between their threads and the one thread that
 * uses them. Calls from a line become events in a queue guarded by m_lock; DispatchEvents drains
 * it on the owner's thread, passes the news on and keeps alerts for last. In the other direction,
 * an operation looks its line up by name and hands the work to that line's engine, and its result
 * mostly says whether the line was found. Snapshots are copied out under each line's unit-list
 * lock. Lookups find nothing until Open has made the list.
 */
#include "Station.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

#include "Channel.h"
#include "Devices.h"
#include "IStationEvents.h"
#include "LineDataDirs.h"
#include "UnitChlMask.h"
#include "UnitCtrl.h"
#include "TestMove.h"
#include "UnitListWalk.h"
#include "UnitRecovery.h"
#include "UsbFtdi.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"

CStation::CStation(const CQueryDevice::Sources& sources) : m_Sources(sources)
{
    // Both registrations are static or singleton state that points into this object, so one
    // station at a time may hold them and the destructor has to take them back.
    CUnitCtrl::SetBackupOps(&m_BackupOps);
    COperatorAlert::Instance().SetSink(this);
    // A missing FTDI library is the operator's news, like any other alert.
    CUsbFtdi::SetMessageSink(
        [](const std::string& text, const std::string& caption) { COperatorAlert::Instance().Show(text, caption); });
}

CStation::~CStation()
{
    // The request registered in Open captured a raw pointer to the writer that m_Recorder hands
    // out, so it is withdrawn while the recorder still exists.
    CLogFile::Instance().SetSyncRequest(this, nullptr);
    CUsbFtdi::SetMessageSink(nullptr);
    COperatorAlert::Instance().SetSink(nullptr);
    // Destroyed by hand, not left to member order: m_lock, m_Events and m_Alerts are declared
    // after m_pDevices and would be gone first, while a line could still post. The backup
    // operations stay registered until the units are gone.
    m_pDevices.reset();
    CUnitCtrl::SetBackupOps(nullptr);
}

bool CStation::Open()
{
    // Once the list exists a further call changes nothing, so the hooks below are installed once.
    if (m_pDevices) return true;
    CLineDataDirs::CheckAppFolder();
    // Status saves and the data files' flushes leave the lines' threads, and
    // so does the debug log's timed sync.
    m_Recorder.EnableStatusWriter();
    if (CStatusWriter* writer = m_Recorder.GetStatusWriter())
        CLogFile::Instance().SetSyncRequest(this, [writer](const std::string& folder) { writer->RequestSync(folder); });
    // The sink and the restore hook are set between making the list and OpenAll, because the
    // searches that OpenAll sets off report through them.
    m_pDevices = std::make_unique<CDevices>(m_Sources, &m_Recorder);
    m_pDevices->SetSink(this);
    // Restored is posted after RestoreUnits returns, so the owner hears of the units when their
    // restore is done. The count is the line's whole unit list, not just the units from firstUnit
    // on.
    m_pDevices->m_pfnRestoreUnits = [this](CProtocolPolicy& line, int firstUnit) {
        CUnitRecovery::RestoreUnits(line, firstUnit);
        Post(SEvent{EEvent::Restored, line.GetPortName(), {}, line.GetUnitCount()});
    };
    return m_pDevices->OpenAll();
}

// ---------------------------------------------------------------- events

void CStation::Post(SEvent event)
{
    {
        // The guard ends before OnEventsWaiting is called: std::mutex is not recursive, so a sink
        // that dispatched straight from that call would otherwise block on its own lock.
        // OnEventsWaiting runs on the posting thread, which may be a line's.
        std::lock_guard<std::mutex> guard(m_lock);
        m_Events.push_back(std::move(event));
    }
    if (m_pEvents) m_pEvents->OnEventsWaiting();
}

// The kind travels in nCount and comes out as the second argument of OnLineSearched.
void CStation::UpdateTreeNode(const std::string& portName, int kind) { Post(SEvent{EEvent::Searched, portName, {}, kind}); }

void CStation::SetStatusText(const std::string& text) { Post(SEvent{EEvent::Status, text, {}, 0}); }

void CStation::CloseDeviceLater(const std::string& portName) { Post(SEvent{EEvent::Close, portName, {}, 0}); }

void CStation::ClearDeviceNode(const std::string& portName) { Post(SEvent{EEvent::Cleared, portName, {}, 0}); }

void CStation::ShowAlert(const std::string& text, const std::string& caption)
{
    Post(SEvent{EEvent::Alert, text, caption, 0});
}

// Given the batch alert A, status S, close COM3, the sink gets S, then the close of COM3 after the
// line was disconnected, and A last.
void CStation::DispatchEvents()
{
    std::deque<SEvent> events;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The whole queue is taken in one swap and handled unlocked, so lines can go on posting
        // meanwhile. What they post during the loop waits for the next dispatch.
        events.swap(m_Events);
    }
    for (const SEvent& event : events) {
        // A line that found no unit is closed here whether or not anyone
        // listens: its own thread cannot join itself.
        if (event.kind == EEvent::Close && m_pDevices) m_pDevices->StopAndDisconnect(event.strText);
        // Without a sink the rest of the news is dropped, alerts included; it is not kept for a
        // sink set later.
        if (!m_pEvents) continue;
        switch (event.kind) {
        case EEvent::Status: m_pEvents->OnStatusText(event.strText); break;
        case EEvent::Searched: m_pEvents->OnLineSearched(event.strText, event.nCount); break;
        case EEvent::Cleared: m_pEvents->OnLineCleared(event.strText); break;
        case EEvent::Restored: m_pEvents->OnUnitsRestored(event.strText, event.nCount); break;
        case EEvent::Close: m_pEvents->OnLineClosed(event.strText); break;
        // An alert waits for the end of the batch: its box runs the owner's
        // event loop, and news handed over from there must not overtake the
        // rest of this batch.
        case EEvent::Alert: m_Alerts.push_back(event); break;
        }
    }
    // Called even when this batch had no alert, since earlier ones may still wait in m_Alerts.
    ShowAlerts();
}

void CStation::ShowAlerts()
{
    // One box at a time, in the order the alerts came: a dispatch from
    // inside a box only queues its alerts for this loop.
    if (m_bShowingAlerts) return;
    m_bShowingAlerts = true;
    // Both conditions are read again after each box, because the box may run a nested dispatch
    // that adds alerts or may clear the sink. In the latter case the remaining alerts stay queued
    // for a later dispatch.
    while (!m_Alerts.empty() && m_pEvents) {
        const SEvent alert = std::move(m_Alerts.front());
        m_Alerts.pop_front();
        m_pEvents->OnAlert(alert.strText, alert.strCaption);
    }
    m_bShowingAlerts = false;
}

// ---------------------------------------------------------------- lines

CProtocolPolicy* CStation::FindLine(const std::string& line) const
{
    if (!m_pDevices) return nullptr;
    // COM lines are searched first, so a name present in both lists means the COM line. The
    // pointer belongs to the device list and must not outlive it.
    if (COneDevice* com = m_pDevices->FindComDevice(line)) return com;
    return m_pDevices->FindUsbDevice(line);
}

void CStation::Requery(const std::string& line)
{
    if (!m_pDevices) return;
    if (m_pDevices->FindComDevice(line)) {
        m_pDevices->RequeryCom(line);
        return;
    }
    // FTDI lines are searched again by index, not by name, hence the loop. An unknown name falls
    // through without any effect.
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i)
        if (m_pDevices->GetUsbDevice(i)->GetPortName() == line) m_pDevices->RequeryUsb(i);
}

void CStation::Close()
{
    if (!m_pDevices) return;
    // The order matters: with the tick and the read thread stopped, neither works the line while
    // the stop goes out. The engine lock is taken only for the save, after StopAllForClose has
    // returned.
    auto stop = [](COneDevice& line) {
        line.KillTimer();
        line.StopMonitor();
        // Only a line with running channels is told to stop.
        if (line.HasRunningUnit()) line.StopAllForClose();
        HALVIK::CLockGuard guard(line.GetEngineLock());
        line.SaveRunningUnits();
    };
    for (int i = 0; i < m_pDevices->GetComDeviceCount(); ++i) stop(*m_pDevices->GetComDevice(i));
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i) stop(*m_pDevices->GetUsbDevice(i));
    // All lines have been stopped and saved before the first one is closed. The list itself is
    // kept, so lookups still answer afterwards.
    m_pDevices->CloseAll();
    // Comes last so that the saves asked for above are on disk when the close returns.
    m_Recorder.FlushStatus();
}

bool CStation::SetSearchLimit(const std::string& line, int maxAddress)
{
    CProtocolPolicy* engine = FindLine(line);
    if (!engine) return false;
    // An out-of-range value is pulled in, not refused: 300 becomes 253 (0xFD), -5 becomes 0, and
    // the result is still true.
    engine->m_nMaxAddress = std::clamp(maxAddress, 0, kHighestSearchAddress);
    return true;
}

bool CStation::HasRunningChannel() const
{
    if (!m_pDevices) return false;
    // Each line is locked just while it is asked, so the answer holds for that moment and another
    // line's channel may start right after.
    auto running = [](COneDevice& line) {
        HALVIK::CLockGuard guard(line.GetUnitListLock());
        return line.HasRunningUnit();
    };
    for (int i = 0; i < m_pDevices->GetComDeviceCount(); ++i)
        if (running(*m_pDevices->GetComDevice(i))) return true;
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i)
        if (running(*m_pDevices->GetUsbDevice(i))) return true;
    return false;
}

bool CStation::IsRunningChannelFile(const std::string& path) const
{
    if (!m_pDevices) return false;
    // The names are collected under the locks, the files compared outside.
    std::vector<std::string> busy;
    // The lock order is unit list first, then channel. Units that are not a CUnitCtrl have no
    // channels and are passed over.
    auto collect = [&busy](COneDevice& line) {
        HALVIK::CLockGuard guard(line.GetUnitListLock());
        for (int u = 0; u < line.GetUnitCount(); ++u) {
            auto* ctrl = dynamic_cast<CUnitCtrl*>(line.GetUnit(u));
            if (!ctrl) continue;
            for (int k = 0; k < SUnitView::kChannels; ++k) {
                CChannel* channel = ctrl->GetChannel(k);
                if (!channel || !channel->IsRunning()) continue;
                HALVIK::CLockGuard chl(channel->Lock());
                // Both names are copied as strings, so the comparison below does not depend on the
                // channel any more.
                busy.push_back(channel->GetVqaFileName());
                busy.push_back(CChannelDataRecorder::BakPath(*channel));
            }
        }
    };
    for (int i = 0; i < m_pDevices->GetComDeviceCount(); ++i) collect(*m_pDevices->GetComDevice(i));
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i) collect(*m_pDevices->GetUsbDevice(i));

    struct stat target {};
    // A path that does not exist can still match by its spelling; just the identity check further
    // down needs the file.
    const bool exists = ::stat(path.c_str(), &target) == 0;
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    for (const std::string& name : busy) {
        // Without this, an empty path would match a channel that has no file name.
        if (name.empty()) continue;
        // A comparison of text alone, without touching the disk: "data/x/../a" and "data/a" both
        // become "data/a".
        if (std::filesystem::path(name).lexically_normal().string() == normal) return true;
        struct stat file {};
        // The same device and inode mean the same file, which catches what the spelling misses: a
        // relative against an absolute path, a symbolic link, a hard link.
        if (exists && ::stat(name.c_str(), &file) == 0 && file.st_dev == target.st_dev && file.st_ino == target.st_ino)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- snapshot

SLineView CStation::ViewOf(CProtocolPolicy& line)
{
    // bConnected stays false here, because the connection state is read through the device type;
    // TakeSnapshot and TakeLineSnapshot fill it in after the call.
    SLineView view;
    view.strName = line.GetPortName();
    view.nKind = line.GetDeviceType() == 2 ? SLineView::kKindUsb : SLineView::kKindCom;
    view.bSampling = line.IsSampling();
    // Held until the return, so the indexes written to nIndex and the units they stand for belong
    // to one state of the list.
    HALVIK::CLockGuard guard(line.GetUnitListLock());
    view.units.reserve(size_t(line.GetUnitCount()));
    for (int u = 0; u < line.GetUnitCount(); ++u) {
        const ILineUnit* found = line.GetUnit(u);
        SUnitView unit;
        unit.nIndex = u;
        unit.byAddress = found->GetAddress();
        unit.nFirmware = found->FirmwareVersion();
        // Any other unit still gets its entry, so positions in the view equal the unit indexes the
        // operations expect; its bHasChannels stays false and its channels keep their defaults.
        if (auto* ctrl = dynamic_cast<CUnitCtrl*>(line.GetUnit(u))) {
            unit.bHasChannels = true;
            unit.byComNo = ctrl->GetComNo();
            unit.nVoltRange = ctrl->GetVoltRange();
            unit.nCurRange = ctrl->GetCurRange();
            for (int k = 0; k < SUnitView::kChannels; ++k) unit.channels[k] = ctrl->ViewChannel(k);
        }
        view.units.push_back(unit);
    }
    return view;
}

SStationSnapshot CStation::TakeSnapshot()
{
    SStationSnapshot snapshot;
    if (!m_pDevices) return snapshot;
    // The lines are copied one after another, each under its own lock, so two lines in a snapshot
    // may show slightly different moments.
    for (int i = 0; i < m_pDevices->GetComDeviceCount(); ++i) {
        COneDevice& line = *m_pDevices->GetComDevice(i);
        snapshot.lines.push_back(ViewOf(line));
        snapshot.lines.back().bConnected = line.IsConnected();
    }
    for (int i = 0; i < m_pDevices->GetUsbDeviceCount(); ++i) {
        CUsbDevice& line = *m_pDevices->GetUsbDevice(i);
        snapshot.lines.push_back(ViewOf(line));
        snapshot.lines.back().bConnected = line.IsConnected();
    }
    return snapshot;
}

bool CStation::TakeLineSnapshot(const std::string& line, SLineView& view)
{
    if (!m_pDevices) return false;
    // The same lookup as FindLine, repeated because IsConnected below is called on a COneDevice.
    // On failure the caller's view is left untouched.
    COneDevice* engine = m_pDevices->FindComDevice(line);
    if (!engine) engine = m_pDevices->FindUsbDevice(line);
    if (!engine) return false;
    view = ViewOf(*engine);
    view.bConnected = engine->IsConnected();
    return true;
}

// ---------------------------------------------------------------- operations

CProtocolPolicy* CStation::LineForWalk(const std::string& line) const
{
    CProtocolPolicy* engine = FindLine(line);
    if (!engine) {
        CLogFile::Instance().WriteLog(LOG_WARN, "CStation: no line %s", line.c_str());
        return nullptr;
    }
    // Set again before each operation, so a sink given after Open, or cleared, takes effect from
    // the next walk on.
    engine->SetWalkEvents(m_pWalkEvents);
    return engine;
}

bool CStation::CheckVersion(const std::string& line, const st_UnitChlMask& selection)
{
    CProtocolPolicy* engine = LineForWalk(line);
    // Unlike the operations below, this returns the engine's verdict too: false means either an
    // unknown line or a check that failed.
    return engine && engine->CheckSelectedVersion(selection);
}

bool CStation::Start(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
                     const std::wstring& dbPath, const std::string& specCap, st_UnitChlMask* running,
                     st_UnitChlMask* started)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (!engine) return false;
    // The result true says that the line was found, not that a channel started; callers learn that
    // from the two masks. With an unknown line neither mask is written.
    const st_UnitChlMask passed = engine->StartSelected(job, selection, dbPath, specCap, started);
    if (running) *running = passed;
    return true;
}

bool CStation::StartBatch(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
                          std::span<const st_BatchUnit> batch, const std::wstring& dbPath, st_UnitChlMask* running,
                          st_UnitChlMask* started)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (!engine) return false;
    // Works like Start, with the per-unit batch data handed through in place of specCap.
    const st_UnitChlMask passed = engine->StartSelectedBatch(job, selection, batch, dbPath, started);
    if (running) *running = passed;
    return true;
}

bool CStation::ChangeProgram(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
                             const std::string& specCap)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->SetDynStepsSelected(job, selection, specCap);
    // As in the operations that follow, down to Export, the result tells only whether the line
    // exists; how the walk went for single channels is not returned.
    return engine != nullptr;
}

bool CStation::Stop(const std::string& line, const st_UnitChlMask& selection)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->StopSelected(selection);
    return engine != nullptr;
}

bool CStation::Resume(const std::string& line, const st_UnitChlMask& selection)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->ResumeSelected(selection);
    return engine != nullptr;
}

bool CStation::Jump(const std::string& line, i32 stepIndex, const st_UnitChlMask& selection)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->JumpSelected(stepIndex, selection);
    return engine != nullptr;
}

bool CStation::SetBackupSettings(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->SetBakSettingSelected(job, selection);
    return engine != nullptr;
}

bool CStation::BackupCopy(const std::string& line, const st_UnitChlMask& selection, const std::string& folder,
                          bool defaultName, const std::string& name)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->BakFilesSelected(selection, folder, defaultName, name);
    return engine != nullptr;
}

bool CStation::Export(const std::string& line, const st_UnitChlMask& selection, u8 mode,
                      const std::u16string& folder, const std::u16string& name)
{
    CProtocolPolicy* engine = LineForWalk(line);
    if (engine) engine->ExportExcelSelected(selection, mode, folder, name);
    return engine != nullptr;
}

// ---------------------------------------------------------------- one channel

namespace {

CUnitCtrl* UnitOf(CUnitSeg& list, int unit)
{
    // The sign is tested before the cast, since -1 as size_t would be a huge index. Null stands
    // both for an index outside the list and for a unit of another type.
    if (unit < 0 || unit >= int(list.m_Units.size())) return nullptr;
    return dynamic_cast<CUnitCtrl*>(list.m_Units[size_t(unit)].get());
}

} // namespace

bool CStation::ChannelProgram(const std::string& line, int unit, int chl, st_StepJob& job)
{
    CProtocolPolicy* engine = FindLine(line);
    if (!engine) return false;
    // UnitOf takes no lock itself, so the walk is opened before the unit is looked up and stays in
    // scope until the last use of the pointer. The two functions below keep the same order.
    CUnitListWalk walk(*engine);
    CUnitCtrl* ctrl = UnitOf(*engine, unit);
    // Evaluated left to right: the program is read, and job filled, only when both unit and
    // channel exist.
    return ctrl && ctrl->GetChannel(chl) && ctrl->GetChlProgram(chl, job);
}

bool CStation::ChannelDetails(const std::string& line, int unit, int chl, SChannelDetails& details)
{
    CProtocolPolicy* engine = FindLine(line);
    if (!engine) return false;
    CUnitListWalk walk(*engine);
    CUnitCtrl* ctrl = UnitOf(*engine, unit);
    CChannel* channel = ctrl ? ctrl->GetChannel(chl) : nullptr;
    if (!channel) return false;
    // Cleared so that nothing of an earlier channel remains; on the failing returns above, the
    // caller's details are left as they were.
    details = SChannelDetails{};
    details.byAddress = ctrl->GetAddress();
    details.byComNo = ctrl->GetComNo();
    details.strVersion = ctrl->GetDetailVersionText();
    const st_ChlDataFileName& entry = ctrl->GetDataFileName(chl);
    details.strDataFile = entry.GetFileName();
    details.strStartTime = entry.GetStartTime();
    details.strBackupPath = channel->GetBakSetPath();
    // The test's state is read under one hold of the channel's lock, so that running, step and
    // cycle count fit together.
    HALVIK::CLockGuard guard(channel->Lock());
    details.bRunning = channel->IsRunning();
    details.bFinished = channel->IsFinished();
    // Having a test does not mean that it runs: a start record is enough, whatever bRunning says.
    details.bHasTest = channel->GetStartRecord() != nullptr;
    details.nWorkingStepID = channel->GetWorkingStepID();
    details.byStepKind = CUnitCtrl::GetStepKind(channel->GetWorkingStepType());
    details.nCycleCount = channel->GetCycleCount();
    return true;
}

CStation::EMove CStation::MoveTest(const std::string& line, int sourceUnit, int sourceChl, int targetUnit,
                                   int targetChl)
{
    CProtocolPolicy* engine = FindLine(line);
    if (!engine) return EMove::NoLine;
    // One walk covers source and target, as both units are looked up in the same line; a move
    // between two lines cannot be expressed here.
    CUnitListWalk walk(*engine);
    CUnitCtrl* source = UnitOf(*engine, sourceUnit);
    CUnitCtrl* target = UnitOf(*engine, targetUnit);
    if (!source || !target) return EMove::NoChannel;
    // The channel indexes go in unchecked, and Move answers NoChannel for a missing one. The
    // switch has no default, so a compiler can warn when a new EStep has no case.
    switch (CTestMove::Move(*source, sourceChl, *target, targetChl)) {
    case CTestMove::EStep::Done: return EMove::Done;
    case CTestMove::EStep::NoChannel: return EMove::NoChannel;
    case CTestMove::EStep::StepFile: return EMove::StepFile;
    case CTestMove::EStep::DataFile: return EMove::DataFile;
    case CTestMove::EStep::BackupFile: return EMove::BackupFile;
    case CTestMove::EStep::Status: return EMove::Status;
    }
    // Reached only by a value outside the cases above; it counts as nothing moved.
    return EMove::NoChannel;
}
