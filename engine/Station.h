#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "ChannelBackupOps.h"
#include "ChannelDetails.h"
#include "ChannelDataRecorder.h"
#include "IDeviceListSink.h"
#include "ILineSnapshotSource.h"
#include "QueryDevice.h"
#include "StationSnapshot.h"
#include "records/IAlertSink.h"
#include "records/Types.h"

class CDevices;
class CProtocolPolicy;
class IStationEvents;
class IUnitWalkEvents;
struct st_BatchUnit;
struct st_StepJob;
struct st_UnitChlMask;

// The running station: the one owner of the device list and of what runs
// around it (the channels' recorder, the backup copies and exports, the
// restore of the units each search finds, the queue of the lines' news and of
// the operator alerts), with the orderly close, a snapshot of lines, units and
// channels for the window, and the operations on a selection of a line's
// channels. The window and the headless driver are written against this
// class, the snapshot and IStationEvents alone.
//
// Everything here runs on the owner's thread, never on a line's thread and
// never inside a lock of the engine; the lines reach the owner only through
// the event queue (IStationEvents).
class CStation : public ILineSnapshotSource, private IDeviceListSink, private IAlertSink {
public:
    // 0xFE addresses every unit at once: a search probes below it.
    static constexpr int kHighestSearchAddress = 0xFD;

    explicit CStation(const CQueryDevice::Sources& sources = CQueryDevice::Sources());
    ~CStation() override;
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // Where the news goes; set before Open. Not owned.
    void SetEvents(IStationEvents* events) { m_pEvents = events; }
    // What the start walks let the window handle after each unit; not owned.
    void SetWalkEvents(IUnitWalkEvents* events) { m_pWalkEvents = events; }

    // Makes, connects and searches every line of the settings; each search
    // that finds units restores them and reports OnUnitsRestored. False when
    // not every line could be made. An application folder whose lines
    // could not keep their tests is reported to the operator first.
    bool Open();
    // Hands the queued news to the events sink (and closes the COM lines
    // whose search found no unit), in the order it came; the alerts come
    // after the rest of the batch, one at a time.
    void DispatchEvents();
    // Searches a line again (its units are dropped first).
    void Requery(const std::string& line);
    // The close: for every COM line, then every FTDI line, the tick and the
    // read thread stop; a line with running channels gets the broadcast stop
    // once its line is quiet, and the status of its units with running
    // channels is saved; then every line is closed. Idempotent.
    void Close();

    // The highest unit address the line's next search probes (kept within
    // the addresses a search may probe); false when the line is unknown.
    bool SetSearchLimit(const std::string& line, int maxAddress);

    // Whether any channel of any line runs (the close asks the operator).
    bool HasRunningChannel() const;
    // Whether `path` is the data file or the backup file that a running
    // channel writes (the same file by any name); such a file must not be
    // moved or deleted.
    bool IsRunningChannelFile(const std::string& path) const;
    // The lines, units and channel display values. The unit lists are read
    // under each line's unit-list lock; a channel that another thread holds
    // is not waited for: it keeps its last display values, marked stale.
    SStationSnapshot TakeSnapshot();
    // The same for one line (what the live views read every 900 ms).
    bool TakeLineSnapshot(const std::string& line, SLineView& view) override;

    // --- operations on a selection of a line's channels (byte u of the
    // selection for unit index u); false when the line is unknown ---
    bool CheckVersion(const std::string& line, const st_UnitChlMask& selection);
    // The starts put into `running` (when given) the selected channels they
    // passed over because those ran a test, and into `started` the channels
    // whose start was made.
    bool Start(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
               const std::wstring& dbPath, const std::string& specCap, st_UnitChlMask* running = nullptr,
               st_UnitChlMask* started = nullptr);
    bool StartBatch(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
                    std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                    st_UnitChlMask* running = nullptr, st_UnitChlMask* started = nullptr);
    // The running tests go on with the new program.
    bool ChangeProgram(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection,
                       const std::string& specCap);
    bool Stop(const std::string& line, const st_UnitChlMask& selection);
    bool Resume(const std::string& line, const st_UnitChlMask& selection);
    bool Jump(const std::string& line, i32 stepIndex, const st_UnitChlMask& selection);
    bool SetBackupSettings(const std::string& line, const st_StepJob& job, const st_UnitChlMask& selection);
    bool BackupCopy(const std::string& line, const st_UnitChlMask& selection, const std::string& folder,
                    bool defaultName, const std::string& name);
    bool Export(const std::string& line, const st_UnitChlMask& selection, u8 mode, const std::u16string& folder,
                const std::u16string& name);

    // --- one channel of a line: unit index and channel index; false when
    // the line, the unit or the channel is missing ---
    // The channel's program read back from its step file; false also when
    // the channel has none (the job then holds what the file gave).
    bool ChannelProgram(const std::string& line, int unit, int chl, st_StepJob& job);
    bool ChannelDetails(const std::string& line, int unit, int chl, SChannelDetails& details);
    // Moves the test of a channel to another channel of the line (the test
    // move of TestMove.h); the copy that failed, or "Done".
    enum class EMove { Done, NoLine, NoChannel, StepFile, DataFile, BackupFile, Status };
    EMove MoveTest(const std::string& line, int sourceUnit, int sourceChl, int targetUnit, int targetChl);

    // Returns once the backup copies asked for so far have ended.
    void WaitForCopies() { m_BackupOps.WaitForCopies(); }
    // Returns once the status saves asked for so far are on disk.
    void WaitForStatusSaves() { m_Recorder.FlushStatus(); }

    // The engine underneath, for tests and tools (null before Open); the
    // window has no use for it.
    CDevices* Devices() const { return m_pDevices.get(); }

private:
    enum class EEvent { Status, Searched, Cleared, Restored, Close, Alert };
    struct SEvent {
        EEvent kind;
        std::string strText;
        std::string strCaption;
        int nCount = 0;
    };

    // --- IDeviceListSink (the lines' threads) ---
    void UpdateTreeNode(const std::string& portName, int kind) override;
    void SetStatusText(const std::string& text) override;
    void CloseDeviceLater(const std::string& portName) override;
    void ClearDeviceNode(const std::string& portName) override;
    // --- IAlertSink (any thread) ---
    void ShowAlert(const std::string& text, const std::string& caption) override;

    void Post(SEvent event);
    // Hands the alerts kept back by DispatchEvents to the owner.
    void ShowAlerts();
    // The line's engine, prepared for a walk of the window; null when there
    // is no such line.
    CProtocolPolicy* LineForWalk(const std::string& line) const;
    CProtocolPolicy* FindLine(const std::string& line) const;
    SLineView ViewOf(CProtocolPolicy& line);

    CChannelDataRecorder m_Recorder;
    CChannelBackupOps m_BackupOps{m_Recorder};
    CQueryDevice::Sources m_Sources;
    std::unique_ptr<CDevices> m_pDevices;
    IStationEvents* m_pEvents = nullptr;
    IUnitWalkEvents* m_pWalkEvents = nullptr;
    std::mutex m_lock;
    std::deque<SEvent> m_Events;
    // Owner's thread only: alerts of dispatched batches not shown yet.
    std::deque<SEvent> m_Alerts;
    bool m_bShowingAlerts = false;
};
