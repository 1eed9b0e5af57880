/*
 * Saves and loads a channel's steps with their protection, record and start settings, and can undo
 * the save made for a start. WriteStartStepFile keeps the earlier files in stepFilesBefore before
 * writing; SettleStartStepFile must follow once the start's outcome is known, to put them back or
 * let them go.
 */
#include "ChannelDataRecorder.h"

#include <filesystem>

#include "Channel.h"
#include "ChannelDataRecorderShared.h"
#include "ChannelFiles.h"
#include "records/KeptFile.h"
#include "records/LogFile.h"
#include "records/StepFile.h"

using namespace ChlRecorder;

CStepFile CChannelDataRecorder::StepFile(const CChannel& chl)
{
    // The line's folder is "_" and its port name.
    std::string line = std::filesystem::path(chl.GetRoot()).filename().string();
    // A root ending in "_COM3" gives "COM3". One underscore at most is removed, and a root ending
    // in a slash gives an empty line name.
    if (!line.empty() && line.front() == '_') line.erase(0, 1);
    return CStepFile(CStepFile::StepFilePath(chl.GetRoot(), chl.GetUnit(), chl.GetChl()),
                     CStepFile::StepFileName(chl.GetUnit(), chl.GetChl()).c_str(), line);
}

bool CChannelDataRecorder::WriteStepFile(CChannel& chl, bool flush)
{
    CStepFile file = StepFile(chl);
    MakeParentFolder(file.GetPath());
    return file.WriteStepFile(chl.GetSteps(), chl.GetProtect(), chl.GetRecord(), chl.GetStartRecord(), flush);
}

bool CChannelDataRecorder::WriteStartStepFile(CChannel& chl)
{
    HALVIK::CLockGuard guard(chl.Lock());
    const CStepFile file = StepFile(chl);
    // Both paths are kept before the write below, which would otherwise replace what a failed
    // start needs back.
    auto& kept = FilesOf(chl).stepFilesBefore;
    kept.clear();
    for (const std::string& path : {file.GetPath(), file.GetTempCopyPath()})
        kept.emplace_back(path, CStepFile::kMaxFileSize);
    return WriteStepFile(chl, false);
}

void CChannelDataRecorder::SettleStartStepFile(CChannel& chl, bool started)
{
    HALVIK::CLockGuard guard(chl.Lock());
    auto& kept = FilesOf(chl).stepFilesBefore;
    // A file that cannot be put back is logged and the loop still tries the next; the kept copies
    // are dropped either way.
    if (!started)
        for (const CKeptFile& file : kept)
            if (!file.PutBack())
                CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::Start(UnitID=%u,ChlID=%u) %s not put back!",
                                              UnitNo(chl), ChlNo(chl), file.GetPath().c_str());
    kept.clear();
}

bool CChannelDataRecorder::ReadStepFile(CChannel& chl, CStepList& steps, st_Protect& protect, st_Record& record,
                                        st_Start& start)
{
    steps.Clear();
    CStepFile file = StepFile(chl);
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    // The retry uses the same CStepFile object, because the first read's outcome is asked of it.
    // Steps are cleared again so that none from the failed read remain; the other three outputs
    // are not reset here, so their values mean nothing on false.
    if (!file.GetRetryTempFile()) return false;
    steps.Clear();
    if (file.ReadStepFile(&steps, &protect, &record, &start)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::ReadStepFile(%u,%u): Channel StepFile Error\r\n", UnitNo(chl),
                                  ChlNo(chl));
    return false;
}
