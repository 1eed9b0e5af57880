#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChannelSettings.h"
#include "ChlDisplay.h"
#include "FoundUnit.h"
#include "StationSnapshot.h"
#include "records/CriticalSection.h"
#include "records/Types.h"
#include "records/UnitFile.h"
#include "records/UnitStatusFile.h"

class CKeptFile;
class CUnitConfigXml;
class CUnitStatusSlot;

class CChannel;
class CStepList;
class IChannelBackupOps;
class IChannelRecorder;
struct st_BatchUnit;
struct st_Protect;
struct st_Record;
struct st_Start;
struct st_Step;
struct st_StepItem;
struct st_StepJob;

// One tester unit found on a line with its eight channels: it splits each
// sample among the channels, counts failed samples, runs the channels' step
// engines for the port engine, and keeps the display snapshot the grid
// shows. The identity, ranges and detail version bookkeeping are those of
// the query reply (CFoundUnit); the names of its channels' data files are
// kept by CUnitFile.
class CUnitCtrl : public CFoundUnit, public CUnitFile {
public:
    static constexpr int kChannels = 8;

    CUnitCtrl(int lineNumber, const st_UnitQueryInfo& info, const std::string& lineFolder, const u64* pNow);
    ~CUnitCtrl() override;
    CUnitCtrl(const CUnitCtrl&) = delete;
    CUnitCtrl& operator=(const CUnitCtrl&) = delete;

    u8 GetVersion() const { return m_Info.byVersion; }
    u8 GetSecondRangeFlag() const { return m_Info.bySecondRange; }
    u32 GetVoltRange() const { return m_Info.nVoltRange; }
    u32 GetCurRange() const { return m_Info.nCurRange; }
    u32 GetCurRange2() const { return m_Info.nCurRange2; }
    u32 GetCurMultiplier() const { return m_nCurMultiplier; }
    CChannel* GetChannel(int chl) const;

    // The file and database side of all eight channels; not owned.
    void SetRecorder(IChannelRecorder* pRecorder);
    // Where the channels take their station settings from when a test
    // starts; without a source, the settings file as it is then.
    void SetChlSettingsSource(std::function<st_ChlSettings()> source) { m_settingsSource = std::move(source); }
    st_ChlSettings GetChlSettings() const
    {
        return m_settingsSource ? m_settingsSource() : st_ChlSettings::FromSettingsFile();
    }

    // The detail version text, read by the operator's thread when a test
    // starts; asks for it again while it is missing.
    bool CanGetDetailVersion() override;
    void SetXwjDetailVersion(const st_UnitDetailVersion& version) override;
    std::string GetDetailVersionText();

    // --- samples ---
    void UpdateSample(const st_UnitSample& sample) override;
    void OnSampleFail() override;
    bool IsSampleFailed() const override { return m_bUnitSampleFailed.load() != 0; }

    // --- channel steps; true when the channel sent a command ---
    bool ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl) override;
    bool ChannelCheckStop(IUnitCommandLink& link, int unitIndex, int chl) override;
    bool ChannelCanStartup(IUnitCommandLink& link, int unitIndex, int chl) override;
    void OnStepAck(int chl) override;
    void OnStopAck(int chl) override;
    // The channels' periodic work runs at the unit's turn when the line's
    // second has moved on, or when something happened to the unit since the
    // last run: in between, its records, flushes and copies cannot fall due.
    void OnTick(bool turn) override;
    bool WantsControl() const override;
    // Counts every change of the channels' run flags (CWatchedFlag).
    std::atomic<u32>* FlagChanges() { return &m_nFlagChanges; }
    // Writes the eight channels' state into the unit's status files (a unit
    // without a recorder keeps none); with the recorder's status writer, the
    // writer's next round writes them.
    void SaveStatus() override;
    // The same for a save that may wait for the writer's interval: after a
    // data record, and the periodic save.
    void SaveStatusLater() override;
    // Saves the state of the channels `starting` (bit 1 << k for channel k)
    // as it is now and returns once it is on disk, after the files it tells
    // of: false when it could not be written. Another channel that another
    // thread holds is not waited for: it keeps the record of its last save.
    // The status writer may take the save first; the caller waits.
    bool SaveStatusDurably(u8 starting);
    // The record a save keeps for channel k while another thread holds it,
    // as the channel's last save would have taken it. Every channel has one
    // from the moment its unit is found (its idle state); a restart puts
    // back the restored state, and a start that did not happen the state
    // before it.
    void KeepStatusRecord(int k, const st_ChlStatus& record);
    // The same for every channel, taken from the channels as they are now
    // (waiting for each): when the unit is found, and after a restart's
    // recovery with what it made of them.
    void KeepStatusRecords();
    // Puts the channels' saved state back from the status files, at start-up
    // before any save: bit 1 << k for every channel k whose record it took.
    // `lost` (when given) tells whether status files exist of which no copy
    // could be taken.
    u8 RestoreStatus(bool* lost = nullptr);
    const CUnitStatusFile& GetStatusFile() const;

    // --- queries for the grid and dialogs ---
    bool HasRunningChl() const override;
    bool IsChlRunning(int chl) const override;
    i32 GetChlWorkingStepID(int chl) const;
    u8 GetChlWorkingStepType(int chl) const;
    u8 GetChlStepKind(int chl) const;
    u32 GetChlStepTime(int chl) const;
    u32 GetChlCycleNo(int chl) const;
    void UpdateChlDisplay(int chl);
    // A copy of the snapshot.
    st_ChlDisplay GetChlDisplay(int chl) const;
    // The channel as the window shows it, never waiting for the channel:
    // one that another thread holds keeps its last view whole, marked stale.
    SChannelView ViewChannel(int chl);

    // --- mask operations, bit 1 << k for channel k ---
    void StopChannels(u8 mask);
    void ResumeChannels(u8 mask);
    void JumpChannels(i32 stepIndex, u8 mask);
    // The operations below take their channels from the start record's
    // nChlMask (bits 0 to 7; higher bits name no channel).
    void SetDynSteps(const CStepList& steps, const st_Protect& protect, const st_Record& record, const st_Start& start,
                     const std::string& specCap);
    void SetBakSetting(const st_Start& block);
    void ExportExcel(const st_Start& block);
    void BakFiles(const st_Start& block, const std::string& folder, bool defaultName, const std::string& name);
    // Gives each channel a new data file name and the program and starts its
    // test; then saves the unit's XML configuration and name file (also when
    // no channel was named). Returns the channels passed over because they
    // were running (bit 1 << k), so the operator can be told; `started`
    // (when given) gets the channels whose start was made.
    u8 StartChannels(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                     const st_Start& start, const std::wstring& dbPath, const std::string& specCap,
                     u8* started = nullptr);
    // The same, each channel with the batch number and remark of its entry
    // of `batch` (the unit's selected channels in order).
    u8 StartChannelsBatch(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                          const st_Start& start, const st_BatchUnit& batch, const std::wstring& dbPath,
                          u8* started = nullptr);
    // The backup and export side of every unit's channels; not owned (null:
    // the operations are logged and do nothing).
    static void SetBackupOps(IChannelBackupOps* ops);

    // --- the running program read back as an editor's program ---
    // The channel's step file as a program; false (the job untouched for a
    // channel out of range) when it cannot be read.
    bool GetChlProgram(int chl, st_StepJob& job);
    void StepsToProgram(const CStepList& steps, const st_Protect& protect, const st_Record& record,
                        const st_Start& start, st_StepJob& job) const;
    void StepToProgramStep(const st_Step& step, st_StepItem& item) const;

    // --- XML configuration: the database file and table of each channel ---
    // Saves the file unless it holds what this run saved last.
    bool ConfigSaveToXML();
    std::string ConfigFilePath() const;
    // The file as it is now, kept for a start that may not happen.
    CKeptFile KeepConfig();
    // Puts back the entries of `channels` (bit 1 << k for channel k) as
    // `kept` held them, after a start that called ConfigSaveToXML
    // `ownSaves` times made no test: the whole file (or none) when nothing
    // else saved it since the keep, else the file as that save left it with
    // only those entries put back. False when it was not kept or could not
    // be put back.
    bool PutBackConfig(const CKeptFile& kept, u8 channels, u64 ownSaves);

    // Gives the channels the entries the file holds; false when it cannot
    // be read.
    bool ConfigLoadFromXML();

    static u8 GetStepKind(u8 stepType);
    static void FormatByRange(char* text, size_t size, double value, u32 range);

private:
    u32 m_nCurMultiplier;
    const u64* m_pNow;

    std::vector<std::unique_ptr<CChannel>> m_Channels;
    st_ChlDisplay m_ChlDisplay[kChannels];
    // The channel list's values, taken with each display snapshot.
    struct SChlListValues {
        u8 byWorkingStepType = 0;
        u32 nStepTime = 0;
        u32 nCycleNo = 1;
    };
    SChlListValues m_ChlList[kChannels];
    mutable HALVIK::CCriticalSection m_displayLock;

    u8 m_nSampleFailCount = 0;
    // The second of the channels' last periodic work, and whether a sample,
    // step or acknowledgement came since.
    u64 m_tLastTick = 0;
    bool m_bTickWanted = true;
    // Whether any channel runs or wants the control walk, as of a count of
    // flag changes: bits 0 and 1, the count above them. Recomputed from the
    // channels only when the count moved on; any thread may ask.
    static constexpr u64 kNoSummary = ~u64{0};
    u64 Summary() const;
    std::atomic<u32> m_nFlagChanges{0};
    mutable std::atomic<u64> m_nSummary{kNoSummary};
    // Read by the engine when it builds the next sample request.
    std::atomic<u8> m_bUnitSampleFailed{0};
    // The detail version is written by the line and read by the operator's
    // thread at a start.
    mutable HALVIK::CCriticalSection m_detailLock;

    IChannelRecorder* m_pRecorder = nullptr;
    std::function<st_ChlSettings()> m_settingsSource;
    // Held through every write of the XML configuration, taken last (only
    // the debug log after it): the channels' names are read before.
    HALVIK::CCriticalSection m_configLock;
    // The XML configuration this run last saved, and the saves so far.
    std::string m_strSavedConfig;
    u64 m_nConfigSaves = 0;
    // The channels' database names as the file would hold them now.
    void FillConfig(CUnitConfigXml& config) const;

    // Fills the records of a save; a channel another thread holds keeps the
    // record of its last save. False when the record of a channel of `fresh`
    // (bit 1 << k for channel k) could not be taken now.
    bool FillStatus(u8 fresh = 0);
    // Tries of a save that needs its starts' records as they are now, 1 ms
    // apart.
    static constexpr int kFreshStatusAttempts = 5000;
    // Posts the save, or holds it in the batch of the line's step.
    void PostStatus(bool urgent);
    void PostStatusNow(bool urgent);
    friend class CStatusPostBatch;

    // Shared with the status writer, which may still write it after the
    // unit is gone.
    std::shared_ptr<CUnitStatusSlot> m_pStatusSlot;
    // The records of the last save, by channel: one busy on another thread
    // at a save keeps its record.
    st_ChlStatus m_SavedStatus[kChannels];
    HALVIK::CCriticalSection m_statusLock;
};
