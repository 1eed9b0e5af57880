#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "HeadlessOptions.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/Devices.h"
#include "engine/IDeviceListSink.h"
#include "records/StepJob.h"

// The station's engine without its window: the device list with one engine
// per line, the recovery of every line whose search found units, the starts
// asked for on the command line, and the orderly close. It is the owner the
// lines report to: what they hand over (a close of a line without units) is
// done on the driver's own thread, never on the line's.
//
// What happens is written to stdout, one line each, for the tests that drive
// it: "status TEXT", "restored PORT UNITS", "started PORT ADDRESS MASK",
// "start-failed PORT ADDRESS", "closed PORT", "stopped".
class CHeadlessStation : public IDeviceListSink {
public:
    explicit CHeadlessStation(const SHeadlessOptions& options);
    ~CHeadlessStation() override;

    // Loads the step program the starts need; false when it cannot be read.
    bool LoadJob();
    // Opens every line and serves them until SIGTERM or SIGINT (which the
    // caller has blocked in every thread), then closes them in order.
    int Run();

    // --- IDeviceListSink (called on the lines' threads) ---
    void UpdateTreeNode(const std::string& portName, int kind) override;
    void SetStatusText(const std::string& text) override;
    void CloseDeviceLater(const std::string& portName) override;
    void ClearDeviceNode(const std::string& portName) override;

private:
    enum class EEvent { Status, Restored, Close };
    struct SEvent {
        EEvent kind;
        std::string strText;
        int nCount = 0;
    };

    void Post(EEvent kind, const std::string& text, int count = 0);
    void HandleEvents();
    void StartOn(const std::string& portName);
    CProtocolPolicy* FindLine(const std::string& portName) const;
    // The window's close: ticks and read threads stop, the units are told to
    // stop, the running units' status is saved, the lines are closed.
    void Shutdown();
    static void Say(const std::string& line);

    SHeadlessOptions m_Options;
    st_StepJob m_Job;
    CChannelDataRecorder m_Recorder;
    std::unique_ptr<CDevices> m_pDevices;
    std::mutex m_lock;
    std::deque<SEvent> m_Events;
};
