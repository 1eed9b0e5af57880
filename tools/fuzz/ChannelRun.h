#pragma once
// Runs a program or a saved status that a file fuzzer read on one channel,
// without hardware: the channel starts (or restarts and resumes), takes a
// handful of samples the input chooses and steps, on a clock the run moves
// itself (the line's seconds and the wall clock of the records alike).
// Commands go to a line that keeps them, records stay in memory; only a
// restart reads a data file, made once in the fuzzer's own folder.
//
// The run's part of an input is a block of kInputBytes at its front: one byte
// choosing the unit's ranges and the channel, then kSamples samples of
// kSampleBytes each:
//   byte 0    seconds the clock moves before the sample
//   byte 1    work mask, byte 2 disable mask
//   byte 3    actions (kAck... below)
//   bytes 4-7 current code, bytes 8-11 voltage code (little-endian)
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/Channel.h"
#include "engine/UnitProtocol.h"
#include "records/ChlStatus.h"
#include "records/Clock.h"
#include "tests/engine/ChannelTestSupport.h"

class CChannelRun {
public:
    static constexpr size_t kSamples = 8;
    static constexpr size_t kSampleBytes = 12;
    static constexpr size_t kInputBytes = 1 + kSamples * kSampleBytes;

    // Actions of a sample, in the order they happen after it.
    static constexpr u8 kAckCommand = 0x01; // the unit takes the last command
    static constexpr u8 kTick = 0x02; // a tick of the line
    static constexpr u8 kOperatorStop = 0x04;
    static constexpr u8 kResume = 0x08;
    static constexpr u8 kJump = 0x10; // to the step the seconds byte names
    static constexpr u8 kCommError = 0x20; // the sample failed instead
    static constexpr u8 kOtherAddress = 0x40; // a reply of another unit

    // Takes the run's block off the front of an input; false when the input
    // is shorter.
    static bool Take(std::string_view& input, std::string_view& block)
    {
        if (input.size() < kInputBytes) return false;
        block = input.substr(0, kInputBytes);
        input.remove_prefix(kInputBytes);
        return true;
    }

    // A block of the seeds: a 1000 mA / 5 V unit, samples a minute apart at
    // 3.7 V and half the range, each acknowledged and ticked.
    static std::string SeedBlock()
    {
        std::string block(1, '\x03');
        for (size_t i = 0; i < kSamples; ++i) {
            char sample[kSampleBytes] = {char(60), char(0x80), 0, char(kAckCommand | kTick)};
            const i32 cur = 8064;
            const i32 vol = 11934;
            std::memcpy(sample + 4, &cur, 4);
            std::memcpy(sample + 8, &vol, 4);
            block.append(sample, kSampleBytes);
        }
        return block;
    }

    // The unit's ranges and the channel's index the block chooses.
    explicit CChannelRun(std::string_view block, u32 unit = 0)
        : m_block(block),
          m_chl(u8(block[0]) >> 5),
          m_channel(0, unit, m_chl, CurRange(u8(block[0])), VoltRange(u8(block[0])), 0, &m_now,
                    FuzzSupport::Folder(), nullptr)
    {
        m_channel.SetRecorder(&m_recorder);
    }
    ~CChannelRun() { Clock::Install(nullptr); }
    CChannelRun(const CChannelRun&) = delete;
    CChannelRun& operator=(const CChannelRun&) = delete;

    CChannel& Channel() { return m_channel; }
    u32 ChannelIndex() const { return m_chl; }

    // Starts the program as an operator's start would, and runs the samples.
    void Start(const CStepList& steps, const st_Protect& protect, const st_Record& record, const st_Start& start)
    {
        if (!m_channel.Clone(steps, protect, record, start)) return;
        const std::string dataFile = FuzzSupport::Folder() + "/start.vqa";
        if (!m_channel.Start(FuzzSupport::Folder(), dataFile, "2024-01-01 00:00:00", L"", "0")) return;
        Control();
        RunSamples();
    }

    // Puts a saved status back on the channel as a restart of the program
    // does, with `steps` as its step file and a data file with a header and
    // one record, then runs the samples.
    void Restart(const st_ChlStatus& status, const CStepList& steps)
    {
        m_recorder.steps = steps;
        m_channel.RestoreStatus(status);
        m_channel.ReStart(FuzzSupport::Folder(), RestartDataFile(), "");
        Control();
        RunSamples();
    }

private:
    // The step file and the data files of a restart, as the recorder reads
    // and reopens them.
    struct Recorder : CFakeRecorder {
        bool ReadStepFile(CChannel&, CStepList& list, st_Protect&, st_Record&, st_Start&) override
        {
            list = steps;
            return true;
        }
        bool ReopenDataFiles(CChannel&, u32*) override { return true; }
        CStepList steps;
    };

    static u32 CurRange(u8 choice)
    {
        static constexpr u32 ranges[] = {1, 50, 500, 1000, 6000, 30000, 65535, 9};
        return ranges[choice & 7];
    }
    static u32 VoltRange(u8 choice)
    {
        static constexpr u32 ranges[] = {5, 10, 60, 100};
        return ranges[(choice >> 3) & 3];
    }

    static const std::string& RestartDataFile()
    {
        static const std::string path = [] {
            const std::string made = FuzzSupport::Folder() + "/restart.vqa";
            FuzzSupport::WriteDataFile(made, 1);
            return made;
        }();
        return path;
    }

    // One pass of the line's control walk over the channel.
    void Control()
    {
        m_channel.CheckStopRequest(m_link, 0, int(m_chl));
        m_channel.CanStartup(m_link, 0, int(m_chl));
        m_channel.NextStep(m_link, 0, int(m_chl));
    }

    void RunSamples()
    {
        for (size_t i = 0; i < kSamples; ++i) {
            const char* sample = m_block.data() + 1 + i * kSampleBytes;
            const u8 seconds = u8(sample[0]);
            const u8 actions = u8(sample[3]);
            i32 cur, vol;
            std::memcpy(&cur, sample + 4, 4);
            std::memcpy(&vol, sample + 8, 4);
            const i32 cur2 = cur;
            m_now += seconds;
            m_clock.Advance(std::chrono::seconds(seconds));
            if (actions & kCommError)
                m_channel.SampleCommError();
            else if (m_channel.IsRunning())
                m_channel.UpdateSample((actions & kOtherAddress) ? 1 : 0, u8(sample[1]), u8(sample[2]), &cur, &vol,
                                       &cur2);
            if ((actions & kAckCommand) && !m_link.frames.empty()) {
                if (m_link.frames.back()[3] == CUnitProtocol::kCmdStop)
                    m_channel.OnStopAck();
                else
                    m_channel.OnStepAck();
            }
            if ((actions & kTick) && m_channel.IsRunning()) m_channel.OnTimer();
            if (actions & kOperatorStop) m_channel.Stop(true);
            if (actions & kResume) m_channel.Resume();
            if (actions & kJump) m_channel.JumpStep(seconds % 70);
            Control();
        }
        // What the status files and the window read of the channel.
        st_ChlStatus status;
        m_channel.TryFillStatus(status);
        m_channel.GetCapacity();
        m_channel.GetEnergy();
        m_channel.GetIntVoltage();
        m_channel.GetIntCurrent();
    }

    static constexpr u64 kStart = 1700000000;

    std::string_view m_block;
    u8 m_chl;
    u64 m_now = kStart;
    CManualClock m_clock{std::chrono::system_clock::time_point(std::chrono::seconds(kStart))};
    // Installed before the channel is made: it reads the clock then.
    const bool m_clockInstalled = (Clock::Install(&m_clock), true);
    Recorder m_recorder;
    CRecordingLink m_link;
    CChannel m_channel;
};
