/*
 * Recovers a line's units after a restart in two passes under the unit-list lock. The first loads
 * each unit's data file names and configuration and checks or repairs the named data files; the
 * second restores the channels' status, stops tests whose status is lost, removes starts that
 * never took hold and reopens the remaining restored channels. The name entries tie the steps
 * together: an empty one leaves the channel out of the check, the stop and the removal. Failures
 * are logged and, where a test is affected, told to the operator, while the loop goes on to the
 * next channel or unit.
 */
#include "UnitRecovery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Channel.h"
#include "ChannelDataRecorder.h"
#include "StatusWriter.h"
#include "UnitCtrl.h"
#include "UnitSeg.h"
#include "records/AppPaths.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "records/StepFile.h"
#include "records/UnitStatusFile.h"
#include "records/VqaRecords.h"
#include "records/VqaResumeCheck.h"
#include "records/ZorAppModule.h"

namespace {

// The unit status files' folder below the line's folder.
constexpr const char* kStatusSubfolder = "/sys/";

// Reads the first bytes of a file that must not be followed out of its folder.
bool StartsWithHeadMark(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, so a link counts as
    // a file without the mark.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char mark[sizeof(Vqa::kMagic)] = {};
    const ssize_t got = ::read(fd, mark, sizeof(mark));
    ::close(fd);
    // A file shorter than the mark gives a short read and fails here, before the comparison.
    return got == ssize_t(sizeof(mark)) && std::memcmp(mark, Vqa::kMagic, sizeof(mark)) == 0;
}

// The string id of the cause a refused restart gives.
u32 RefusalTextId(CChannel::ERestartRefusal why)
{
    using E = CChannel::ERestartRefusal;
    switch (why) {
    case E::DiskFull: return 640;
    case E::DataFile: return 641;
    case E::StepFile: return 642;
    case E::SavedState: return 643;
    case E::NoDataFile: return 644;
    case E::OpenFiles: return 645;
    case E::NoMemory: return 646;
    // None has no cause text and ends in the 0 below.
    case E::None: break;
    }
    return 0;
}

} // namespace

std::string CUnitRecovery::BakFilePath(const std::string& devicePath, int lineNumber, int address, int channel)
{
    char name[64];
    std::snprintf(name, sizeof(name), "Chl_%d_%d_%d.bak", lineNumber, address, channel);
    return devicePath + "/sys/bak/" + name;
}

// The tests run from the path alone to the file's content, so a path outside the unit's folder is
// turned down before the disk is touched. A missing file is turned down without a log line.
bool CUnitRecovery::IsRecoverableDataFile(const CUnitCtrl& unit, int channel, const std::string& path)
{
    CLogFile& log = CLogFile::Instance();
    const int unitNo = unit.GetAddress() + 1;
    if (!unit.IsOwnDataFile(path)) {
        log.WriteLog(LOG_WARN, "CUnitRecovery Unit=%d,Chl=%d data file %s is not in %s, skipped!", unitNo,
                     channel + 1, path.c_str(), unit.GetDataFolder().c_str());
        return false;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false; // no file: nothing to check
    // lstat describes a link itself and not its target, so a link fails this test as a folder
    // does.
    if (!S_ISREG(info.st_mode)) {
        log.WriteLog(LOG_WARN, "CUnitRecovery Unit=%d,Chl=%d data file %s is not a plain file, skipped!", unitNo,
                     channel + 1, path.c_str());
        return false;
    }
    if (!StartsWithHeadMark(path)) {
        log.WriteLog(LOG_WARN, "CUnitRecovery Unit=%d,Chl=%d %s has no data file header, skipped!", unitNo,
                     channel + 1, path.c_str());
        return false;
    }
    return true;
}

bool CUnitRecovery::RestoreUnits(CUnitSeg& line, int firstUnit)
{
    CLogFile& log = CLogFile::Instance();
    // Held through both passes, so the indexes taken from the list stay good between them.
    HALVIK::CLockGuard guard(line.m_UnitListLock);
    // A negative index counts as 0; one beyond the list's end makes both loops do nothing.
    const size_t first = firstUnit > 0 ? size_t(firstUnit) : 0;
    for (size_t i = first; i < line.m_Units.size(); ++i) {
        auto* unit = dynamic_cast<CUnitCtrl*>(line.m_Units[i].get());
        if (!unit) continue;
        const int unitNo = unit->GetAddress() + 1;
        // The names have to be loaded before the check below, which finds each data file through
        // them.
        unit->LoadUnitDataFileName();
        if (!unit->ConfigLoadFromXML()) log.WriteLog(LOG_HIT, "Load Unit(%d) Config XML file Error!!!", unitNo);
        log.WriteLog(LOG_HIT, "Check Unit(%d) all vqa file!!!", unitNo);
        CheckUnitVqaFiles(line.m_strDevicePath, *unit);
    }
    // Every data file is checked before any channel reopens one.
    for (size_t i = first; i < line.m_Units.size(); ++i)
        if (auto* unit = dynamic_cast<CUnitCtrl*>(line.m_Units[i].get())) LoadStatus(*unit);
    return true;
}

// Asks the files alone, without a unit object. The cheap presence tests come first, then the
// names, then the status records, and a failure at any stage answers no.
bool CUnitRecovery::IsUnitRunning(const std::string& devicePath, u8 address)
{
    CUnitFile names;
    names.SetUnitPath(devicePath);
    names.SetUnitAddress(address);
    struct stat info {};
    // Most addresses of a line never had a unit: no file, no log line.
    if (::lstat(names.GetNameFilePath().c_str(), &info) != 0) return false;
    if (!CUnitStatusFile::AnyCopyPresent(devicePath, kStatusSubfolder, address)) return false;
    if (!names.LoadUnitDataFileName()) return false;
    st_ChlStatus records[CUnitCtrl::kChannels];
    CUnitStatusFile file;
    if (!file.Load(address, devicePath, kStatusSubfolder, records, CUnitCtrl::kChannels)) return false;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        const st_ChlStatus& r = records[k];
        // A stopped test does not slip in here: with bRunning and bUserStop both set, the first
        // flag is false for the stop and this one for bRunning.
        const bool running = r.bRunning && !r.bFinished && !r.bProtectStop && !r.bUserStop;
        // A start not yet acknowledged: the unit may run its first step.
        const bool starting = r.bStartRequest && !r.bRunning;
        // The record has to bear this address and its own position as channel number, so a record
        // left blank or belonging to another unit does not count.
        if (r.nUnit == address && r.nChl == u32(k) && (running || starting) &&
            !names.GetDataFileName(k).GetFileName().empty())
            return true;
    }
    return false;
}

// Channels are handled one by one, and a file that is unnamed, unfit or cannot be opened is passed
// over without holding up the others.
void CUnitRecovery::CheckUnitVqaFiles(const std::string& devicePath, CUnitCtrl& unit)
{
    CLogFile& log = CLogFile::Instance();
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        const std::string path = unit.GetDataFileName(k).GetFileName();
        if (path.empty() || !IsRecoverableDataFile(unit, k, path)) continue;
        CFileVqa8 file;
        // OPEN_EXISTING keeps a file that vanished since the test above from being created empty.
        if (!file.Open(path.c_str(), OPEN_EXISTING)) continue;
        // The check data is set before CheckVqa here and again for the backup, so both files are
        // checked with the same data.
        file.SetCheckData(_Module.GetCheckData());
        if (file.CheckVqa()) {
            CVqaResumeCheck::Lengthen(file, BakFilePath(devicePath, unit.GetComNo(), unit.GetAddress(), k),
                                      "CUnitRecovery");
            continue;
        }
        log.WriteLog(LOG_ERROR, "Invalid Close RQ System,Check vqa file(%s)Error!!!", path.c_str());
        // The data file is still open here and is handed over as the target of the repair.
        if (!CopyBakToMainVqa(file, devicePath, unit.GetComNo(), unit.GetAddress(), k))
            log.WriteLog(LOG_ERROR, "Invalid Close,CopyBakToMainVqa file(%s)Error!!!", path.c_str());
    }
}

bool CUnitRecovery::CopyBakToMainVqa(CFileVqa8& main, const std::string& devicePath, int lineNumber, int address,
                                     int channel)
{
    CLogFile& log = CLogFile::Instance();
    const std::string path = BakFilePath(devicePath, lineNumber, address, channel);
    CFileVqa8 backup;
    // A missing backup is made empty, as the channel would make it.
    if (!backup.Open(path.c_str(), OPEN_ALWAYS)) return false;
    u64 length = 0;
    // This also turns away a backup the open above has just created, whose length is 0.
    if (!backup.ReadLength(&length) || length < kMinBackupSize) return false;
    backup.SetCheckData(_Module.GetCheckData());
    if (backup.CheckVqa()) {
        if (main.CopyData(backup)) return true;
        log.WriteLog(LOG_ERROR, "CopyBakToMainVqa(): Invalid Close RQ System,Copy Bak Vqa file(%s)Error!!!",
                     path.c_str());
        return false;
    }
    log.WriteLog(LOG_ERROR, "CopyBakToMainVqa(): Invalid Close RQ System,Check Bak Vqa file(%s)Error!!!",
                 path.c_str());
    // The result stays false even after this rebuild, so the caller logs an error although the
    // main file may have been changed.
    main.FixError(backup);
    return false;
}

// Collects the stopped channels as bits and gives one log line, one event and one alert for the
// whole unit, not one per channel. With nothing stopped it returns 0 and tells nobody.
u8 CUnitRecovery::StopUnknownTests(CUnitCtrl& unit)
{
    u8 stopped = 0;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        CChannel* channel = unit.GetChannel(k);
        // StopUnknownTest comes last because it acts on the channel: a channel without a named
        // data file must not reach it.
        if (!channel || unit.GetDataFileName(k).GetFileName().empty() || !channel->StopUnknownTest()) continue;
        // Channels 0 and 3 stopped give 0x09.
        stopped |= static_cast<u8>(1u << k);
    }
    if (!stopped) return 0;
    const int line = unit.GetComNo();
    const int unitNo = unit.GetAddress() + 1;
    CLogFile::Instance().WriteLog(LOG_ERROR,
                                  "CUnitRecovery Unit=%d no sound status file, channels 0x%02X with a test stopped!",
                                  unitNo, unsigned{stopped});
    CEventLog& events = CEventLog::Instance();
    events.AddMessage(evStatusLost, line, unitNo);
    COperatorAlert::Instance().Show(events.MakeMessageText(evStatusLost, line, unitNo, 0), "Error");
    return stopped;
}

// Only reports: the refusal has already been decided by the channel's ReStart. The log gets the
// cause as a number, the event and the alert as text.
void CUnitRecovery::TellRefusedRestart(const CUnitCtrl& unit, int k, CChannel::ERestartRefusal why)
{
    const int line = unit.GetComNo();
    const int unitNo = unit.GetAddress() + 1;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitRecovery Unit=%d,Chl=%d test not carried on (cause %d), stopped!",
                                  unitNo, k + 1, static_cast<int>(why));
    const std::string cause = LoadResString(RefusalTextId(why));
    CEventLog& events = CEventLog::Instance();
    events.AddTextMessage(evRestartRefused, line, unitNo, k + 1, cause);
    COperatorAlert::Instance().Show(events.MakeMessageText(evRestartRefused, line, unitNo, k + 1, cause), "Error");
}

// Every condition is tested before the first file is deleted, so a false return leaves files,
// names and channel as they were.
bool CUnitRecovery::RemoveLostStart(CUnitCtrl& unit, int k)
{
    CChannel* channel = unit.GetChannel(k);
    const std::string path = unit.GetDataFileName(k).GetFileName();
    if (!channel || path.empty() || !unit.IsOwnDataFile(path) || !CVqaResumeCheck::HoldsNoRecord(path)) return false;
    // A stale or crafted entry may name another channel's start, which that
    // channel's restart carries on: only this channel's own start goes.
    if (!unit.IsMadeDataFileName(k, path) || unit.IsNamedElsewhere(k, path)) {
        CLogFile::Instance().WriteLog(LOG_WARN,
                                      "CUnitRecovery Unit=%d,Chl=%d %s is not this channel's own start, kept!",
                                      unit.GetAddress() + 1, k + 1, path.c_str());
        return false;
    }
    CLogFile::Instance().WriteLog(LOG_WARN, "CUnitRecovery Unit=%d,Chl=%d start of %s never held by the status, removed!",
                                  unit.GetAddress() + 1, k + 1, path.c_str());
    // The step files and the backup go before the data file, which is what marks the start as
    // lost: if the removal is cut short earlier, the data file is still there for the next
    // recovery to judge.
    const CStepFile steps = CChannelDataRecorder::StepFile(*channel);
    ::unlink(steps.GetPath().c_str());
    ::unlink(steps.GetTempCopyPath().c_str());
    // The backup is the channel's for every test: one with records is the
    // last test's.
    const std::string bak = BakFilePath(unit.GetUnitPath(), unit.GetComNo(), unit.GetAddress(), k);
    // The backup gets the same no-record test as the data file; the two are judged separately.
    if (CVqaResumeCheck::HoldsNoRecord(bak)) ::unlink(bak.c_str());
    ::unlink(path.c_str());
    // The entry is emptied in memory only; LoadStatus writes it to disk after its loop over the
    // channels.
    unit.SetDataFileName(k, st_ChlDataFileName{});
    channel->SetDbPath(std::wstring());
    channel->SetDbTable(std::string());
    return true;
}

// The order matters: restore the status, stop what is unknown, remove lost starts, save the names,
// then reopen channels. Reopening earlier could open a data file that the removal is about to
// delete.
void CUnitRecovery::LoadStatus(CUnitCtrl& unit)
{
    bool lost = false;
    // Bit k of the result stands for channel k, as in the stopped and removed masks below.
    const u8 restored = unit.RestoreStatus(&lost);
    // Without the status nothing tells a start that reached the unit from one
    // that never did: every named test is told to stop before a removal
    // clears the name the stop goes by.
    const u8 stopped = lost ? StopUnknownTests(unit) : 0;
    u8 removed = 0;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        // Held by the record just restored, or a test of this run.
        const CChannel* channel = unit.GetChannel(k);
        // A channel just told to stop does not count as held, whatever its flags say, so its start
        // can still be removed if its data file holds no record.
        const bool held = channel && !(stopped & (1u << k)) && (channel->IsStartRequested() || channel->IsRunning());
        if (!held && RemoveLostStart(unit, k)) removed |= static_cast<u8>(1u << k);
    }
    // One sync and one save cover all removed channels of the unit; with none removed, the names
    // and the configuration are not rewritten.
    if (removed) {
        // The files are gone from disk before the names stop naming them.
        CStatusWriter::SyncFolders({unit.GetUnitPath(), AppPaths::StateFolder()});
        unit.SaveUnitDataFileName();
        unit.ConfigSaveToXML();
    }
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        // With restored 0x07 and removed 0x02, channels 0 and 2 are reopened; channel 1 no longer
        // has a file to open.
        if (!(restored & (1u << k)) || (removed & (1u << k))) continue;
        if (CChannel* channel = unit.GetChannel(k)) {
            const st_ChlDataFileName& name = unit.GetDataFileName(k);
            // The start time comes from the same name entry as the file name, so the two belong to
            // one test.
            const auto why = channel->ReStart(unit.GetUnitPath(), name.GetFileName(), name.GetStartTime());
            if (why != CChannel::ERestartRefusal::None) TellRefusedRestart(unit, k, why);
        }
    }
    // A save that finds a channel busy before its own saves writes what the
    // recovery made of it.
    unit.KeepStatusRecords();
}
