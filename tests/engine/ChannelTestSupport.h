#pragma once
// Fakes for driving a channel by hand: a line that keeps the frames the step
// engine writes, and a recorder that keeps what it was asked to record.
#include <string>
#include <vector>

#include "engine/Channel.h"
#include "engine/IChannelRecorder.h"
#include "engine/IUnitCommandLink.h"
#include "engine/StepCoding.h"
#include "records/StepList.h"
#include "records/VqaRecords.h"

// The frames a channel sent, as bytes, with the unit at address 0.
class CRecordingLink : public IUnitCommandLink {
public:
    bool SendStepCommand(int unitIndex, int chl, u8 stepType, u16 code1, u16 code2) override
    {
        const auto frame = CStepCoding::StepFrame(static_cast<u8>(unitIndex), chl, stepType, code1, code2);
        if (frame) frames.emplace_back(frame->Data(), frame->Data() + frame->Length());
        return true;
    }
    bool SendStop(int unitIndex, int chl) override
    {
        const auto frame = CUnitRequestFrame::Stop(static_cast<u8>(unitIndex), chl);
        frames.emplace_back(frame.Data(), frame.Data() + frame.Length());
        return true;
    }
    // Command byte of each frame.
    std::vector<u8> Commands() const
    {
        std::vector<u8> out;
        for (const auto& f : frames) out.push_back(f[3]);
        return out;
    }
    std::vector<std::vector<u8>> frames;
};

class CFakeRecorder : public IChannelRecorder {
public:
    struct Entry {
        char kind; // 'D' data record, 'E' event record
        u32 value; // step time or event code
        i32 stepNo;
        i32 voltage = 0; // of a data record, as the channel held it
    };
    bool HasDataFile(const CChannel&) override { return dataFile; }
    void AppendData(CChannel& chl, const st_VqaData& r) override
    {
        entries.push_back({'D', r.nStepTime, chl.GetWorkingStepID() + 1, r.nVoltage});
    }
    void AppendEvent(CChannel& chl, const st_VqaData& r) override
    {
        entries.push_back({'E', r.nStepTime, chl.GetWorkingStepID() + 1});
    }
    bool CreateDataFiles(CChannel&) override { return dataFile; }
    bool WriteStepFile(CChannel&, bool) override
    {
        ++stepFileWrites;
        return true;
    }
    void CopyToBackupFolder(CChannel&) override { ++backupCopies; }
    void DbStepEnd(CChannel&, i32, i32) override {}
    void DbSetEndTime(CChannel&) override {}
    void SaveUnitStatus(CUnitCtrl&) override { ++statusSaves; }

    std::vector<u32> Events() const
    {
        std::vector<u32> out;
        for (const auto& e : entries)
            if (e.kind == 'E') out.push_back(e.value);
        return out;
    }
    std::vector<u32> DataTimes() const
    {
        std::vector<u32> out;
        for (const auto& e : entries)
            if (e.kind == 'D') out.push_back(e.value);
        return out;
    }

    bool dataFile = true;
    std::vector<Entry> entries;
    int stepFileWrites = 0;
    int backupCopies = 0;
    int statusSaves = 0;
};

// Steps of a program, as the grid stores them for a 1000 mA / 5 V unit
// (current multiplier 10).
inline st_Step CcStep(u32 type, u32 currentMa, u32 cutoffVoltage = 0, u32 minutes = 0)
{
    st_Step s;
    s.nType = type;
    s.nCurrent = currentMa * 10;
    s.bCurrentOn = 1;
    if (cutoffVoltage) {
        s.nVoltage = cutoffVoltage;
        s.bVoltageOn = 1;
    }
    if (minutes) {
        s.nTime = minutes;
        s.bTimeOn = 1;
    }
    return s;
}
// A CV charge at 4.2 V ending below its cut-off current.
inline st_Step CvStep(u32 cutoffCurrentMa)
{
    st_Step s;
    s.nType = ZorStep::stChargeVoltage;
    s.nVoltage = 42000;
    s.bVoltageOn = 1;
    s.nCurrent = cutoffCurrentMa * 10;
    s.bCurrentOn = 1;
    return s;
}
inline st_Step WithCapacity(st_Step s, u32 mAh)
{
    s.nCapacity = mAh;
    s.bCapacityOn = 1;
    return s;
}
inline st_Step WithDeltaV(st_Step s, u32 deltaV)
{
    s.nDeltaV = deltaV;
    s.bDeltaVOn = 1;
    return s;
}
// A CC-CV charge up to `voltage` (0.1 mV) ending below its cut-off current.
inline st_Step CcCvStep(u32 currentMa, u32 voltage, u32 cutoffMa)
{
    st_Step s;
    s.nType = ZorStep::CC_CV_CHG;
    s.nCurrent = currentMa * 10;
    s.bCurrentOn = 1;
    s.nVoltage = voltage;
    s.bVoltageOn = 1;
    return WithDeltaV(s, cutoffMa * 10);
}
inline st_Step RestStep(u32 minutes)
{
    st_Step s;
    s.nType = ZorStep::stRest;
    s.nTime = minutes;
    s.bTimeOn = minutes != 0;
    return s;
}
inline st_Step CycleStep(u32 returnTo, u32 passes)
{
    st_Step s;
    s.nType = ZorStep::stCycle;
    s.nCurrent = returnTo;
    s.bCurrentOn = 1;
    s.nTime = passes;
    s.bTimeOn = 1;
    return s;
}
inline st_Step TypeStep(u32 type)
{
    st_Step s;
    s.nType = type;
    return s;
}
inline CStepList MakeProgram(std::vector<st_Step> steps)
{
    CStepList list;
    u32 no = 1;
    for (auto& s : steps) {
        s.nStepNo = no++;
        list.Add(s);
    }
    return list;
}
