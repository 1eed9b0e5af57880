#pragma once
#include <atomic>
#include <string>

#include "ILineUnit.h"
#include "UnitReplyParser.h"

// A unit as its query reply and detail version describe it, without
// channels: it is sampled only when a derived class runs channels. The full
// unit control builds on what it keeps; tests and tools derive from it.
class CFoundUnit : public ILineUnit {
public:
    static constexpr int kDetailRetries = 10;

    CFoundUnit(int lineNumber, const st_UnitQueryInfo& info);

    u8 GetAddress() const override { return m_Info.byAddress; }
    u32 FirmwareVersion() const override { return m_Info.FirmwareVersion(); }
    bool IsSampleFailed() const override { return m_bSampleFailed != 0; }

    bool CanGetDetailVersion() override;
    void SetXwjDetailVersion(const st_UnitDetailVersion& version) override;
    int DecGetXwjVerCount() override;

    bool HasRunningChl() const override { return false; }
    bool IsChlRunning(int) const override { return false; }
    void UpdateSample(const st_UnitSample&) override { m_bSampleFailed = 0; }
    void OnSampleFail() override { m_bSampleFailed = 1; }
    void OnStepAck(int) override {}
    void OnStopAck(int) override {}
    void OnTick(bool) override {}
    void SaveStatus() override {}
    bool ChannelNextStep(IUnitCommandLink&, int, int) override { return false; }
    bool ChannelCheckStop(IUnitCommandLink&, int, int) override { return false; }
    bool ChannelCanStartup(IUnitCommandLink&, int, int) override { return false; }

    u8 GetComNo() const { return m_byComNo; }
    const st_UnitQueryInfo& GetQueryInfo() const { return m_Info; }
    const std::string& GetDetailVersionText() const { return m_strDetailVersion; }
    bool IsDetailPending() const { return m_bDetailPending != 0; }
    int GetDetailRetries() const { return m_nDetailRetries; }

    // The call counter that every unit of every line advances; the lines'
    // threads advance it at the same time.
    static void ResetDetailCallCounter() { s_nDetailCalls = 0; }

protected:
    u8 m_byComNo;
    st_UnitQueryInfo m_Info;
    std::string m_strDetailVersion;
    // Read by the window's thread (a start asks for the text again) while
    // the line spends retries.
    std::atomic<u8> m_bDetailPending{1};
    std::atomic<int> m_nDetailRetries{kDetailRetries};
    u8 m_bSampleFailed = 0;

private:
    static std::atomic<int> s_nDetailCalls;
};
