// The operations of a unit on a selection of its channels, which the unit-list
// operations reach on the window's thread.
#include <atomic>
#include <cstring>

#include "Channel.h"
#include "IChannelBackupOps.h"
#include "ProgramCheck.h"
#include "UnitCtrl.h"
#include "records/BatchUnit.h"
#include "records/EventLog.h"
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

// The operator learns of a channel that did not start, in the event log and
// in a message box.
void ReportRefusedStart(const CUnitCtrl& unit, int k)
{
    const int line = unit.GetComNo();
    const int unitNo = unit.GetAddress() + 1;
    CEventLog& events = CEventLog::Instance();
    events.AddMessage(evCreateVqaFail, line, unitNo, k + 1);
    COperatorAlert::Instance().Show(events.MakeMessageText(evCreateVqaFail, line, unitNo, k + 1), "Error");
}

// One channel of a start: its data file name, its program, its start. False
// when the channel runs a test and was passed over.
bool StartChannel(CUnitCtrl& unit, int k, const CStepList& steps, const st_Protect& protect,
                  const st_Record& record, const st_Start& start, const std::wstring& dbPath,
                  const std::string& specCap)
{
    CLogFile& log = CLogFile::Instance();
    const int unitNo = unit.GetAddress() + 1;
    CChannel* channel = unit.GetChannel(k);
    if (!channel) return true;
    // A new test over a running one would leave that one running without
    // its data file in the unit's name file.
    if (channel->IsRunning()) {
        log.WriteLog(LOG_WARN, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d is running, not started!", unitNo, k + 1);
        return false;
    }
    // Refused before the channel gets a data file name or any file.
    if (const char* fault = CProgramCheck::Fault(steps, start)) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d %s Error!", unitNo, k + 1, fault);
        return true;
    }
    // A test runs only with all its files: a restart finds a running test
    // through the name file, so it is written before anything is sent.
    const st_ChlDataFileName before = unit.GetDataFileName(k);
    auto refuse = [&](bool nameSaved) {
        unit.SetDataFileName(k, before);
        if (nameSaved) unit.SaveUnitDataFileName();
        ReportRefusedStart(unit, k);
    };
    if (!unit.MakeDataFileName(k)) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d MakeDataFileName Error!", unitNo, k + 1);
        refuse(false);
        return true;
    }
    if (!unit.SaveUnitDataFileName()) {
        refuse(false);
        return true;
    }
    if (!channel->Clone(steps, protect, record, start)) {
        log.WriteLog(LOG_ERROR, "CUnitCtrl::StartChannels UnitID=%d,ChlID=%d Clone Error!", unitNo, k + 1);
        refuse(true);
        return true;
    }
    const st_ChlDataFileName& name = unit.GetDataFileName(k);
    if (!channel->Start(unit.GetUnitPath(), name.GetFileName(), name.GetStartTime(), dbPath, specCap))
        refuse(true);
    return true;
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
                            const st_Start& start, const std::wstring& dbPath, const std::string& specCap)
{
    const u8 mask = ChannelBits(start);
    u8 running = 0;
    for (int k = 0; k < kChannels; ++k)
        if (Selected(mask, k) && !StartChannel(*this, k, steps, protect, record, start, dbPath, specCap))
            running = static_cast<u8>(running | (1u << k));
    ConfigSaveToXML();
    SaveUnitDataFileName();
    return running;
}

u8 CUnitCtrl::StartChannelsBatch(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                                 const st_Start& start, const st_BatchUnit& batch, const std::wstring& dbPath)
{
    const u8 mask = ChannelBits(start);
    u8 running = 0;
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
        if (!StartChannel(*this, k, steps, protect, record, own, dbPath, "0"))
            running = static_cast<u8>(running | (1u << k));
    }
    ConfigSaveToXML();
    SaveUnitDataFileName();
    return running;
}
