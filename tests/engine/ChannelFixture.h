#pragma once
// A channel of a 1000 mA / 5 V unit at address 0, channel 0, driven by hand:
// the test moves the line's time, feeds samples and acknowledges commands.
#include <gtest/gtest.h>

#include <memory>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "records/AppPaths.h"
#include "tests/support/TempDir.h"

class ChannelFixture : public testing::Test {
protected:
    void TearDown() override { AppPaths::SetAppFolder(m_savedAppFolder); }

    // The settings file the channel reads when it is made.
    void WriteSettings(const std::string& lines)
    {
        AppPaths::SetAppFolder(m_appFolder.Path());
        WriteWholeFile(m_appFolder / "ZorControl.ini", "[SYSTEM]\r\n" + lines);
    }

    // The channel of a unit of another current range (mA) where a case needs one.
    void Make(u32 curRange = 1000)
    {
        AppPaths::SetAppFolder(m_appFolder.Path());
        chl = std::make_unique<CChannel>(3, 0, 0, curRange, 5, 0, &now, m_appFolder.Path(), nullptr);
        chl->SetRecorder(&recorder);
    }

    // Clones and starts a program and lets the unit take its first command.
    void StartProgram(const CStepList& steps)
    {
        if (!chl) Make();
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_appFolder.Path(), m_appFolder / "test.vqa", "2024-01-01 00:00:00", L"", "0");
        ASSERT_TRUE(chl->IsStartRequested());
        ASSERT_TRUE(chl->CanStartup(link, 0, 0));
        AckLast();
    }

    // A new channel, recorder and line, for the next case of a table.
    void Remake()
    {
        chl.reset();
        recorder = CFakeRecorder{};
        link.frames.clear();
    }

    void Sample(i32 cur, i32 vol, u8 work = 0x80, u8 disable = 0, u8 address = 0)
    {
        const i32 cur2 = 0;
        chl->UpdateSample(address, work, disable, &cur, &vol, &cur2);
    }

    // The unit acknowledges the last frame the channel sent.
    void AckLast()
    {
        ASSERT_FALSE(link.frames.empty());
        if (link.frames.back()[3] == CUnitProtocol::kCmdStop)
            chl->OnStopAck();
        else
            chl->OnStepAck();
    }

    bool NextStep() { return chl->NextStep(link, 0, 0); }

    // The operator stops the channel, the unit acknowledges, the operator
    // resumes: the working step's command goes out again, unacknowledged.
    void StopAndResume()
    {
        chl->Stop(true);
        ASSERT_TRUE(chl->CheckStopRequest(link, 0, 0));
        AckLast();
        chl->Resume();
        ASSERT_TRUE(chl->CanStartup(link, 0, 0));
    }

    // A sample at the start and one a minute later (voltage code 12000),
    // then the step engine: true when it sent a command (a one-minute step
    // has ended).
    bool StepForAMinute(i32 cur = 0)
    {
        Sample(cur, 12000);
        now += 60;
        Sample(cur, 12000);
        return NextStep();
    }

    // Runs a program whose steps all end by time (one minute each) and
    // returns the step numbers in the order the unit was told to run them.
    std::vector<int> RunTimedProgram(const CStepList& steps)
    {
        StartProgram(steps);
        std::vector<int> order{chl->GetWorkingStepID() + 1};
        for (int i = 0; i < 100 && chl->IsRunning(); ++i) {
            if (!StepForAMinute()) break;
            const bool stop = link.frames.back()[3] == CUnitProtocol::kCmdStop;
            order.push_back(chl->GetWorkingStepID() + 1);
            AckLast();
            if (stop) break;
        }
        return order;
    }

    u64 now = 1700000000;
    CFakeRecorder recorder;
    CRecordingLink link;
    st_Protect protect;
    st_Record record;
    st_Start start;
    std::unique_ptr<CChannel> chl;

private:
    TempDir m_appFolder;
    std::string m_savedAppFolder = AppPaths::AppFolder();
};
