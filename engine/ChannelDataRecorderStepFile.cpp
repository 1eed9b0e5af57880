#include "ChannelDataRecorder.h"

#include <unistd.h>

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "LogFile.h"
#include "StepFile.h"

using namespace ChlRecorder;

bool CChannelDataRecorder::WriteStepFile(CChannel& chl, bool toTemp)
{
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    if (toTemp) {
        file.BakStepFileToSysTemp();
        return true;
    }
    MakeParentFolder(path);
    return file.WriteStepFile(chl.GetSteps(), chl.GetProtect(), chl.GetRecord(), chl.GetStartRecord());
}

void CChannelDataRecorder::RemoveStepFile(CChannel& chl)
{
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    ::unlink(path.c_str());
    ::unlink(file.GetTempCopyPath().c_str());
}

bool CChannelDataRecorder::ReadStepFile(CChannel& chl, CStepList& steps, st_Protect& protect, st_Record& record,
                                        st_Start& start)
{
    steps.Clear();
    const std::string path = CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl());
    CStepFile file(path, CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), chl.GetDevice());
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    if (!file.GetRetryTempFile()) return false;
    steps.Clear();
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::ReadStepFile(%u,%u): Channel StepFile Error\r\n", UnitNo(chl),
                                  ChlNo(chl));
    return false;
}
