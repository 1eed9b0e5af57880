#pragma once
// A 1000 mA / 5 V unit (address 0, version 6.8) of line 3 whose channels
// record into real data files in a temporary application folder with backups
// on, on a manual clock that starts at kT0; tests move the clock and tick by
// hand.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"

class RecordedUnitFixture : public testing::Test {
protected:
    static constexpr i64 kT0 = 1709632800; // 2024-03-05 10:00:00 UTC

    static st_UnitQueryInfo UnitReply()
    {
        st_UnitQueryInfo info;
        info.byLayout = 15;
        info.byAddress = 0;
        info.byVersion = 0x68;
        info.nCurRange = 1000;
        info.nVoltRange = 5;
        return info;
    }

    void SetUp() override
    {
        AppPaths::SetAppFolder(m_app.Path());
        AppPaths::SetStateFolder(m_state.Path());
        AppPaths::MakeFolders(m_app / "sys/name");
        WriteWholeFile(m_app / "ZorControl.ini", "[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\n");
        Clock::Install(&clock);
        CLogFile::Instance().Init(m_logs / "log_");
        unit = std::make_unique<CUnitCtrl>(3, UnitReply(), m_app.Path(), &now);
        unit->SetRecorder(&recorder);
        chl = unit->GetChannel(0);
    }
    void TearDown() override
    {
        recorder.WaitForCopies();
        unit.reset();
        Clock::Install(nullptr);
        CLogFile::Instance().Init("");
        AppPaths::SetAppFolder(m_savedApp);
        AppPaths::SetStateFolder(m_savedState);
    }

    // Channel 0 starts a long charge with the fixture's protection, record
    // conditions and start, and the unit acknowledges it: its files hold the
    // start record.
    void StartChargeOnChannel0()
    {
        ASSERT_TRUE(unit->MakeDataFileName(0));
        ASSERT_TRUE(unit->SaveUnitDataFileName());
        ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(ZorStep::stChargeCurrent, 500, 42000, 600)}), protect, record,
                               start));
        chl->Start(m_app.Path(), unit->GetDataFileName(0).GetFileName(), unit->GetDataFileName(0).GetStartTime(),
                   L"", "0");
        ASSERT_TRUE(unit->ChannelCanStartup(link, 0, 0));
        unit->OnStepAck(0);
    }

    void Advance(int seconds)
    {
        now += static_cast<u64>(seconds);
        clock.Advance(std::chrono::seconds(seconds));
    }

    u64 now = kT0;
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kT0))};
    CChannelDataRecorder recorder;
    CRecordingLink link;
    std::unique_ptr<CUnitCtrl> unit;
    CChannel* chl = nullptr;
    st_Protect protect;
    st_Record record;
    st_Start start;

    TempDir m_app;
    TempDir m_state;
    TempDir m_logs;
    std::string m_savedApp = AppPaths::AppFolder();
    std::string m_savedState = AppPaths::StateFolder();
};
