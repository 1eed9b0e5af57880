// The operations of a unit on a selection of its channels, which the unit-list
// operations reach on the window's thread.
#include <atomic>
#include <cstring>
#include <vector>

#include "Channel.h"
#include "IChannelBackupOps.h"
#include "ProgramCheck.h"
#include "UnitCtrl.h"
#include "records/BatchUnit.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/KeptFile.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/StepList.h"
#include "records/StepRecords.h"

namespace {

std::atomic<IChannelBackupOps*> s_pBackupOps{nullptr};

// The channels of a start record's mask; a unit has eight.
u8 ChannelBits(const st_Start& start)
{
    return static_cast<u8>(start.nChlMask & 0xFF);
}

bool Selected(u8 mask, int k)
{
    return (mask & (1u << k)) != 0;
}

template <class Fn>
void ForEachIn(const CUnitCtrl& unit, u8 mask, Fn fn)
{
    for (int k = 0; k < CUnitCtrl::kChannels; ++k)
        if (Selected(mask, k)) fn(*unit.GetChannel(k));
}

// The operator learns of a channel that did not start, and why (its files,
// or the unit's status), in the event log and in a message box.
void ReportRefusedStart(const CUnitCtrl& unit, int k, EventCode why)
{
    const int line = unit.GetComNo();
    const int unitNo = unit.GetAddress() + 1;
    CEventLog& events = CEventLog::Instance();
    events.AddMessage(why, line, unitNo, k + 1);
    COperatorAlert::Instance().Show(events.MakeMessageText(why, line, unitNo, k + 1), "Error");
}

// A channel of a start with its own start record (a batch start gives each
// its batch number and remark).
struct SChannelStart {
    int k;
    st_Start start;
};

u8 Bit(int k)
{
    return static_cast<u8>(1u << k);
}

// Whether channel k may take a new test: not running, and a program it can
// run. Refused here, it gets no data file name and no file; a running
// channel is added to `running`.
bool MayStart(CUnitCtrl& unit, int k, const CStepList& steps, const st_Start& start, u8& running)
{
    CLogFile& log = CLogFile::Instance();
    const int unitNo = unit.GetAddress() + 1;
    const CChannel* channel = unit.GetChannel(k);
    if (!channel) return false;
    // A new test over a running one would leave that one running without
    // its data file in the unit's name file.
    if (channel->IsRunning()) {
        log.WriteLog(LOG_WARN, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d is running, not started!", unitNo, k + 1);
        running |= Bit(k);
        return false;
    }
    if (const char* fault = CProgramCheck::Fault(steps, start)) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d %s Error!", unitNo, k + 1, fault);
        return false;
    }
    return true;
}

// The start of some channels of a unit. A test runs only with all its files:
// the name file (a restart finds a running test through it) first, saved once
// for the unit; then each channel's step file, data file and backup; then the
// unit's XML configuration (the starts' database names) and status, which
// must hold the starts on disk before the unit is told of any. A channel
// whose files cannot all be written is not started, sends nothing, and
// leaves no file of the start behind; the operator is told. A start that
// makes no test puts back its channels' entries of the name file and XML
// configuration; what another thread saved there meanwhile (a program change
// of another channel) stays.
// Returns the channels passed over because they were running; `started`
// gets the channels whose start was made.
u8 StartUnit(CUnitCtrl& unit, const std::vector<SChannelStart>& channels, const CStepList& steps,
             const st_Protect& protect, const st_Record& record, const std::wstring& dbPath,
             const std::string& specCap, u8* started)
{
    CLogFile& log = CLogFile::Instance();
    const int unitNo = unit.GetAddress() + 1;
    const CKeptFile namesBefore = unit.KeepNameFile();
    const CKeptFile configBefore = unit.KeepConfig();
    st_ChlDataFileName before[CUnitCtrl::kChannels];
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) before[k] = unit.GetDataFileName(k);
    auto refuse = [&](int k, EventCode why = evCreateVqaFail) {
        unit.SetDataFileName(k, before[k]);
        ReportRefusedStart(unit, k, why);
    };

    u8 running = 0;
    u8 named = 0;
    for (const SChannelStart& c : channels) {
        if (!MayStart(unit, c.k, steps, c.start, running)) continue;
        if (!unit.MakeDataFileName(c.k)) {
            log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d MakeDataFileName Error!", unitNo,
                         c.k + 1);
            refuse(c.k);
            continue;
        }
        named |= Bit(c.k);
    }
    // The channels whose entries the start changes, and its saves of the
    // name file.
    const u8 touched = named;
    const u64 nameSaves = named ? 1 : 0;
    if (named && !unit.SaveUnitDataFileName()) {
        for (const SChannelStart& c : channels)
            if (named & Bit(c.k)) refuse(c.k);
        named = 0;
    }

    u8 held = 0;
    const st_ChlSettings settings = unit.GetChlSettings();
    for (const SChannelStart& c : channels) {
        if (!(named & Bit(c.k))) continue;
        CChannel* channel = unit.GetChannel(c.k);
        if (!channel->Clone(steps, protect, record, c.start)) {
            log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d Clone Error!", unitNo, c.k + 1);
            refuse(c.k);
            continue;
        }
        const st_ChlDataFileName& name = unit.GetDataFileName(c.k);
        if (!channel->PrepareStart(name.GetFileName(), name.GetStartTime(), dbPath, specCap, settings)) {
            refuse(c.k);
            continue;
        }
        held |= Bit(c.k);
    }
    // The database names of the starts go to disk with the status save, so
    // that a restart carries a start on into its database.
    unit.ConfigSaveToXML();
    constexpr u64 kConfigSaves = 1;
    const bool saved = !held || unit.SaveStatusDurably(held);
    if (saved) {
        for (const SChannelStart& c : channels)
            if (held & Bit(c.k)) unit.GetChannel(c.k)->ReleaseStart();
    } else {
        // Put back in the reverse order of the starts: a folder the first
        // start made for its files is empty again only after the others.
        for (auto c = channels.rbegin(); c != channels.rend(); ++c)
            if (held & Bit(c->k)) unit.GetChannel(c->k)->CancelStart();
        for (const SChannelStart& c : channels)
            if (held & Bit(c.k)) refuse(c.k, evStatusNotSaved);
    }
    const u8 made = saved ? held : 0;
    if (!made) {
        // Files that cannot be put back as they were are saved as the unit
        // now holds them.
        if (!unit.PutBackNameFile(namesBefore, touched, nameSaves)) unit.SaveUnitDataFileName();
        if (!unit.PutBackConfig(configBefore, touched, kConfigSaves)) unit.ConfigSaveToXML();
    } else if (named != made) {
        // A start named in the name file did not happen.
        unit.SaveUnitDataFileName();
    }
    if (started) *started = made;
    return running;
}

IChannelBackupOps* BackupOps(const char* who)
{
    IChannelBackupOps* ops = s_pBackupOps.load();
    if (!ops) CLogFile::Instance().WriteLog(LOG_ERROR, "%s: no backup operations installed!", who);
    return ops;
}

} // namespace

void CUnitCtrl::SetBackupOps(IChannelBackupOps* ops)
{
    s_pBackupOps.store(ops);
}

void CUnitCtrl::JumpChannels(i32 stepIndex, u8 mask)
{
    ForEachIn(*this, mask, [stepIndex](CChannel& chl) { chl.JumpStep(stepIndex); });
}

void CUnitCtrl::SetDynSteps(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                            const st_Start& start, const std::string& specCap)
{
    ForEachIn(*this, ChannelBits(start),
              [&](CChannel& chl) { chl.SetDynSteps(steps, protect, record, start, specCap); });
}

void CUnitCtrl::SetBakSetting(const st_Start& block)
{
    if (IChannelBackupOps* ops = BackupOps("CUnitCtrl::SetBakSetting"))
        ForEachIn(*this, ChannelBits(block), [&](CChannel& chl) { ops->SetBakSetting(chl, block); });
}

void CUnitCtrl::ExportExcel(const st_Start& block)
{
    if (IChannelBackupOps* ops = BackupOps("CUnitCtrl::ExportExcel"))
        ForEachIn(*this, ChannelBits(block), [&](CChannel& chl) { ops->ExportExcel(chl, block); });
}

void CUnitCtrl::BakFiles(const st_Start& block, const std::string& folder, bool defaultName, const std::string& name)
{
    if (IChannelBackupOps* ops = BackupOps("CUnitCtrl::BakFiles"))
        ForEachIn(*this, ChannelBits(block), [&](CChannel& chl) { ops->BakFile(chl, folder, defaultName, name); });
}

u8 CUnitCtrl::StartChannels(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                            const st_Start& start, const std::wstring& dbPath, const std::string& specCap,
                            u8* started)
{
    const u8 mask = ChannelBits(start);
    std::vector<SChannelStart> channels;
    for (int k = 0; k < kChannels; ++k)
        if (Selected(mask, k)) channels.push_back({k, start});
    return StartUnit(*this, channels, steps, protect, record, dbPath, specCap, started);
}

u8 CUnitCtrl::StartChannelsBatch(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                                 const st_Start& start, const st_BatchUnit& batch, const std::wstring& dbPath,
                                 u8* started)
{
    const u8 mask = ChannelBits(start);
    std::vector<SChannelStart> channels;
    std::size_t entry = 0; // counts the selected channels of this unit
    for (int k = 0; k < kChannels; ++k) {
        if (!Selected(mask, k)) continue;
        st_Start own = start;
        if (entry < batch.Channels.size()) {
            const st_BatchChannel& texts = batch.Channels[entry];
            static_assert(sizeof(own.szBatchNo) == sizeof(texts.szBatchNo));
            static_assert(sizeof(own.szRemark) == sizeof(texts.szRemark));
            std::memcpy(own.szBatchNo, texts.szBatchNo, sizeof(own.szBatchNo));
            std::memcpy(own.szRemark, texts.szRemark, sizeof(own.szRemark));
        } else {
            // Fewer entries than channels: the program's own texts.
            CLogFile::Instance().WriteLog(LOG_WARN,
                                          "CUnitCtrl::StartChannelsBatch UnitID=%d,ChlID=%d has no batch entry!",
                                          GetAddress() + 1, k + 1);
        }
        ++entry;
        channels.push_back({k, own});
    }
    return StartUnit(*this, channels, steps, protect, record, dbPath, "0", started);
}
