// CPU time of one sample cycle of a unit whose eight channels all run a
// step: the sample reply judged and read, the eight channels' sample
// updates, and the eight step-engine passes (safety, end and record tests).
//   unit_cycle_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/Channel.h"
#include "engine/IChannelRecorder.h"
#include "engine/IUnitCommandLink.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitReplyParser.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/StepList.h"

namespace {

// Keeps nothing, but has a data file: the step engine runs as in a test.
class CNullRecorder : public IChannelRecorder {
public:
    bool HasDataFile(const CChannel&) override { return true; }
    void AppendData(CChannel&, const st_VqaData&) override { ++records; }
    void AppendEvent(CChannel&, const st_VqaData&) override {}
    bool CreateDataFiles(CChannel&) override { return true; }
    bool WriteStepFile(CChannel&, bool) override { return true; }
    void CopyToBackupFolder(CChannel&) override {}
    void DbStepEnd(CChannel&, i32, i32) override {}
    void DbSetEndTime(CChannel&) override {}
    void SaveUnitStatus(CUnitCtrl&) override {}
    long records = 0;
};

class CNullLink : public IUnitCommandLink {
public:
    bool SendStepCommand(int, int, u8, u16, u16) override { return true; }
    bool SendStop(int, int) override { return true; }
};

// A charge that tests every end condition without meeting one: time, cut-off
// voltage, -dV and capacity; with all protection limits and a record every
// 60 s or on a change of 10 mV or 10 mA.
CStepList LongCharge()
{
    st_Step s;
    s.nStepNo = 1;
    s.nType = 1;
    s.nCurrent = 5000, s.bCurrentOn = 1;
    s.nTime = 100000, s.bTimeOn = 1;
    s.nVoltage = 42000, s.bVoltageOn = 1;
    s.nDeltaV = 50, s.bDeltaVOn = 1;
    s.nCapacity = 1000000, s.bCapacityOn = 1;
    st_Step end;
    end.nStepNo = 2;
    end.nType = 6;
    CStepList steps;
    steps.Add(s);
    steps.Add(end);
    return steps;
}

u8 Xor(const std::vector<u8>& b, size_t from, size_t to)
{
    u8 x = 0;
    for (size_t i = from; i <= to; ++i) x ^= b[i];
    return x;
}

// A sample reply with every channel working at 4.0 V and 500 mA
// (1000 mA / 5 V unit).
std::vector<u8> SampleReply(u32 firmware)
{
    const bool crc = firmware >= 4097;
    const size_t length = crc ? 59 : 54;
    const size_t first = crc ? 6 : 4;
    std::vector<u8> b(length, 0);
    b[0] = 0xFF;
    b[crc ? 4 : 2] = 0xFF;
    for (size_t k = 0; k < 8; ++k) {
        const size_t at = first + 6 * k;
        b[at] = u8(8064), b[at + 1] = u8(8064 >> 8);
        b[at + 2] = u8(12902), b[at + 3] = u8(12902 >> 8);
        b[at + 4] = b[at], b[at + 5] = b[at + 1];
    }
    if (crc) {
        const u32 c = CCrc32Dll::Instance().CalcCrc32(b.data(), 54);
        for (int i = 0; i < 4; ++i) b[54 + i] = u8(c >> (8 * i));
    } else {
        b[length - 2] = Xor(b, 1, length - 3);
    }
    b[length - 1] = 0x5A;
    return b;
}

void BM_UnitSampleCycle(benchmark::State& state)
{
    const u32 firmware = static_cast<u32>(state.range(0));
    st_UnitQueryInfo info;
    info.byAddress = 0;
    info.nCurRange = 1000;
    info.nVoltRange = 5;
    if (firmware > 0xFF) {
        info.byLayout = 25;
        info.nDetailVersion = firmware;
    } else {
        info.byLayout = 15;
        info.byVersion = static_cast<u8>(firmware);
    }
    u64 now = 1700000000;
    CNullRecorder recorder;
    CNullLink link;
    CUnitCtrl unit(1, info, AppPaths::StateFolder(), &now);
    unit.SetRecorder(&recorder);
    const CStepList program = LongCharge();
    st_Protect protect;
    protect.bVolUpperOn = 1, protect.fVolUpper = 4.5f;
    protect.bVolLowerOn = 1, protect.fVolLower = 2.5f;
    protect.bCurRangeOn = 1, protect.fCurRange = 900.0f;
    st_Record record;
    record.bTimeOn = 1, record.nTime = 60;
    record.bVolOn = 1, record.nVol = 100;
    record.bCurOn = 1, record.nCur = 100;
    st_Start start;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        CChannel& chl = *unit.GetChannel(k);
        chl.Clone(program, protect, record, start);
        chl.Start(AppPaths::StateFolder(), "bench.vqa", "", L"", "0");
        unit.ChannelCanStartup(link, 0, k);
        unit.OnStepAck(k);
    }
    const std::vector<u8> reply = SampleReply(firmware);

    for (auto _ : state) {
        ++now;
        st_UnitSample sample;
        CUnitReplyParser::JudgeSample(reply.data(), static_cast<u32>(reply.size()), 0, firmware, &sample);
        unit.UpdateSample(sample);
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) unit.ChannelNextStep(link, 0, k);
    }
    bool allRunning = true;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) allRunning = allRunning && unit.GetChlWorkingStepID(k) == 0;
    if (!allRunning) state.SkipWithError("a channel left its step");
    state.counters["records"] = benchmark::Counter(double(recorder.records), benchmark::Counter::kAvgIterations);
}
// Firmware 6.8 (54-byte samples, XOR) and 4097 (59-byte samples, CRC-32).
BENCHMARK(BM_UnitSampleCycle)->Arg(0x68)->Arg(4097)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    CCrc32Dll::Instance().Load();
    // The channels read their settings from the application folder.
    AppPaths::SetAppFolder(AppPaths::StateFolder());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
