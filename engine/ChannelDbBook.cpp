/*
 * Writes the rows of a channel's test into the database file whose path is in strDbHeld, the state
 * all the methods share. StartTest and RestartTest set it through OpenForTest, and the later calls
 * write only while it is not empty. A failed write goes to Leave, which empties it, so the rest of
 * the test's calls add no rows. Rows that belong together go into one transaction.
 */
#include "ChannelDbBook.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "Channel.h"
#include "ChannelFiles.h"
#include "UnitConfigXml.h"
#include "records/ADBMgr.h"
#include "records/Crc32Dll.h"
#include "records/GbkText.h"
#include "records/LogFile.h"
#include "records/StartTimeText.h"
#include "records/VqaResumeCheck.h"

namespace {

// The channel passes voltages in 0.1 mV; the rows hold mV.
constexpr int kVoltDivisor = 10;

const st_Step* WorkingStep(const CChannel& chl)
{
    // A negative ID means no step; cast to size_t it would become a huge index.
    const CStepList* steps = chl.GetSteps();
    const i32 id = chl.GetWorkingStepID();
    return steps && id >= 0 ? steps->At(static_cast<size_t>(id)) : nullptr;
}

double MilliampHours(i64 capacity, u32 multiplier)
{
    // The capacity is in milliamp-seconds times the multiplier: 7200000 with multiplier 10 gives
    // 2000, then 200 mAh. A multiplier of 0 counts as 1 to avoid dividing by zero.
    return double(static_cast<u64>(capacity)) / 3600.0 / double(multiplier ? multiplier : 1);
}

// The test's start in seconds since 1970: the instant the unit's status
// keeps, when the name file's start time text names it (the text alone names
// two in the hour that repeats when daylight saving ends). A status saved
// without it, or of another test, leaves the latest instant the text names,
// so that no other test's earlier start record is taken for this test's.
i64 TestStartSeconds(const CChannel& chl)
{
    const std::string& text = chl.GetStartTime();
    const std::vector<std::time_t> readings = CStartTimeText::Readings(text);
    const i64 kept = chl.GetTestStart();
    // If the text has the readings 1000 and 4600, a kept 1000 is returned as it is, while a kept 0
    // or 2000 gives 4600.
    if (kept != 0 && std::find(readings.begin(), readings.end(), static_cast<std::time_t>(kept)) != readings.end())
        return kept;
    return static_cast<i64>(CStartTimeText::LatestReading(text));
}

} // namespace

void CChannelDbBook::Release(const CChannel& chl)
{
    // The swap empties the channel's field before the file is closed, so a second call finds
    // nothing to close.
    std::wstring held;
    held.swap(chl.Files().strDbHeld);
    if (!held.empty()) CADBMgr::Instance().CloseDB(held);
}

void CChannelDbBook::Leave(const CChannel& chl, const char* what)
{
    const std::wstring& held = chl.Files().strDbHeld;
    // Nothing held means the test has no file or has already left it, so the loss is logged once
    // and not for each later row. The message must come before Release, which empties the string
    // that held refers to.
    if (held.empty()) return;
    CLogFile::Instance().WriteLog(LOG_ERROR,
                                  "CChannel(UnitID=%u,ChlID=%u) database rows of %s are not all in %s: the test goes "
                                  "on without it!",
                                  chl.GetUnit() + 1, chl.GetChl() + 1, what, GbkText::WideToUtf8(held).c_str());
    Release(chl);
}

// The path is noted only after a successful open. The caller must have released any other file
// first, as its path would be overwritten here and the file never closed.
bool CChannelDbBook::Open(const CChannel& chl, const std::wstring& path)
{
    if (!CADBMgr::Instance().OpenDB(path)) return false;
    chl.Files().strDbHeld = path;
    return true;
}

bool CChannelDbBook::OpenForTest(CChannel& chl)
{
    // The table name is built from zero-based unit and channel numbers, while the rows carry them
    // plus 1. It is set even if the open below fails.
    chl.SetDbTable(CUnitConfigXml::TableName(chl.GetDevice(), static_cast<u8>(chl.GetUnit()),
                                              static_cast<int>(chl.GetChl())));
    const std::wstring path = chl.GetDbPath();
    // A file already held is used as it is, without a second OpenDB to be matched by another
    // close. An empty path never counts as held.
    if (!path.empty() && chl.Files().strDbHeld == path) return true;
    Release(chl);
    return Open(chl, path);
}

void CChannelDbBook::StartTest(CChannel& chl, const st_VqaData& startRecord)
{
    if (!OpenForTest(chl)) return;
    const std::wstring path = chl.GetDbPath();
    std::string batch;
    std::string job;
    if (const st_Start* start = chl.GetStartRecord()) {
        // The batch number may fill its field without a terminating zero, so the length is bounded
        // by the field size.
        batch.assign(start->szBatchNo, strnlen(start->szBatchNo, sizeof(start->szBatchNo)));
        job = start->GetJobFile();
    }
    CADBMgr& db = CADBMgr::Instance();
    CADBMgr::CTransaction transaction = db.Begin(path);
    // The record's row is tried only once the index row has gone in.
    const bool rows = db.InsertIndexData(path, chl.GetDbTable(), chl.GetDevice(), static_cast<u8>(chl.GetUnit() + 1),
                                         static_cast<u8>(chl.GetChl() + 1), batch, job,
                                         static_cast<i64>(startRecord.nTime)) &&
                      RecordRow(chl, startRecord);
    if (!transaction.Commit() || !rows) Leave(chl, "the start");
}

void CChannelDbBook::RestartTest(CChannel& chl)
{
    // A finished test writes nothing more: its file stays closed. A start
    // not yet acknowledged still carries the last test's finish.
    if (chl.IsFinished() && !(chl.IsStartRequested() && !chl.IsRunning())) return;
    if (!OpenForTest(chl)) return;
    const std::wstring path = chl.GetDbPath();
    const auto tail = CVqaResumeCheck::ReadTail(chl.GetVqaFileName());
    // This points into tail, which must live until DropRowsAfter has returned. It is null when the
    // tail could not be read or has no last record.
    const st_VqaData* last = tail && tail->last ? &*tail->last : nullptr;
    // Without a sound last record there is nothing to look up, and the test keeps the file.
    if (tail && tail->lastSound && !CADBMgr::Instance().HoldsRecordRow(path, chl.GetDbTable(), *tail->lastSound)) {
        Leave(chl, "the records before the restart");
        return;
    }
    CADBMgr::STestRows test;
    test.device = chl.GetDevice();
    test.unit = chl.GetUnit() + 1;
    test.chl = chl.GetChl() + 1;
    test.startedAt = TestStartSeconds(chl);
    const int dropped = CADBMgr::Instance().DropRowsAfter(path, chl.GetDbTable(), last, &test);
    if (dropped > 0)
        CLogFile::Instance().WriteLog(LOG_WARN,
                                      "CChannel::ReStart(UnitID=%u,ChlID=%u) %d database row(s) of records the data "
                                      "file lacks dropped!",
                                      chl.GetUnit() + 1, chl.GetChl() + 1, dropped);
}

bool CChannelDbBook::RecordRow(const CChannel& chl, const st_VqaData& record)
{
    const std::wstring& path = chl.Files().strDbHeld;
    if (path.empty()) return false;
    // The CRC is stamped into a copy, so the caller's record stays as it was.
    st_VqaData stamped = record;
    StampRecordCrc(&stamped, sizeof(stamped), offsetof(st_VqaData, nCrc));
    return CADBMgr::Instance().InsertRecToDataTable(path, chl.GetDbTable(), chl.GetUnit() + 1, chl.GetChl() + 1,
                                                    &stamped, static_cast<u32>(chl.GetTestTime()), kVoltDivisor,
                                                    static_cast<int>(chl.GetCurMultiplier()));
}

void CChannelDbBook::InsertRecord(CChannel& chl, const st_VqaData& record)
{
    // Once the test has left its file, RecordRow returns false for each record and Leave returns
    // without logging.
    if (!RecordRow(chl, record)) Leave(chl, "a record");
}

void CChannelDbBook::StepStart(CChannel& chl, const st_VqaData& firstRecord)
{
    const st_Step* step = WorkingStep(chl);
    // Scales the start current: a raw 5000 with multiplier 10 is stored as 500, and a raw voltage
    // of 36000 as 3600 mV.
    const float m = float(chl.GetCurMultiplier() ? chl.GetCurMultiplier() : 1);
    const i32 vol = firstRecord.nVoltage;
    const i32 cur = firstRecord.nCurrent;
    const std::wstring path = chl.Files().strDbHeld;
    if (path.empty()) return;
    CADBMgr& db = CADBMgr::Instance();
    CADBMgr::CTransaction transaction = db.Begin(path);
    // StepEnd addresses this statistics row by device, unit, channel and step count, so the step
    // count must stay the same until the step has ended. Without a working step, its number and
    // type are stored as 0.
    const bool rows =
        RecordRow(chl, firstRecord) &&
        db.CreateRecToStaticTable(path, chl.GetDevice(), chl.GetUnit() + 1, chl.GetChl() + 1, 0,
                                  chl.GetCycleCount() + 1, step ? (step->nStepNo & 0xFF) : 0, step ? step->Type() : 0,
                                  chl.GetStepCount(), float(vol) / float(kVoltDivisor), float(cur) / m);
    if (!transaction.Commit() || !rows) Leave(chl, "a step's start");
}

void CChannelDbBook::StepEnd(CChannel& chl, i32 vol, i32 cur)
{
    CADBMgr& db = CADBMgr::Instance();
    const std::wstring path = chl.Files().strDbHeld;
    const u32 device = chl.GetDevice();
    const u32 unit = chl.GetUnit() + 1;
    const u32 no = chl.GetChl() + 1;
    const u32 count = chl.GetStepCount();
    const u32 m = chl.GetCurMultiplier();
    const CChannel::SVoltCapture c36 = chl.GetCapture36();
    const CChannel::SVoltCapture c34 = chl.GetCapture34();
    const u32 time = chl.GetStepTime();
    // UpdateCapacity is called before the check for a held file, so the channel's capacity is
    // handled alike with and without a database.
    const double capacity = MilliampHours(chl.UpdateCapacity(), m);
    if (path.empty()) return;
    CADBMgr::CTransaction transaction = db.Begin(path);
    bool rows = true;
    // A capture counts only when nBest is below kNoCapture; otherwise the row's capture fields are
    // not touched. The first update that fails skips the ones after it.
    if (c36.nBest < CChannel::kNoCapture)
        rows = db.UpdateStaticCap36(path, device, unit, no, count, c36.nTime, MilliampHours(c36.nCap, m));
    if (rows && c34.nBest < CChannel::kNoCapture)
        rows = db.UpdateStaticCap34(path, device, unit, no, count, c34.nTime, MilliampHours(c34.nCap, m));
    rows = rows && db.UpdateStaticEnd(path, device, unit, no, count, float(vol) / float(kVoltDivisor),
                                      float(cur) / float(m ? m : 1), time, capacity);
    if (!transaction.Commit() || !rows) Leave(chl, "a step's end");
}

void CChannelDbBook::SetEndTime(CChannel& chl)
{
    const std::wstring path = chl.Files().strDbHeld;
    if (!path.empty() &&
        !CADBMgr::Instance().UpdateIndexEndTime(path, chl.GetDevice(), chl.GetUnit() + 1, chl.GetChl() + 1))
        Leave(chl, "the test's end time");
    // A test that has not finished keeps its file. If Leave has just given it up, this call finds
    // nothing to release.
    if (chl.IsFinished()) Release(chl);
}
