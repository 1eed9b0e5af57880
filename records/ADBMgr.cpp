#include "ADBMgr.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Clock.h"
#include "GbkText.h"
#include "LogFile.h"
#include "OperatorAlert.h"
#include "ResString.h"
#include "records/rqdb/RqDb.h"

namespace {

// The path as the file system takes it (UTF-8).
std::string PathText(const std::wstring& path) { return GbkText::WideToUtf8(path); }

// Copies raw GBK bytes into a row's text field, cut on a character boundary.
void CopyGbk(char* field, size_t size, const std::string& gbk)
{
    std::memset(field, 0, size);
    size_t n = 0;
    while (n < gbk.size() && gbk[n] != '\0') {
        const size_t width = static_cast<unsigned char>(gbk[n]) >= 0x81 ? 2 : 1;
        if (n + width > size) break;
        n += width;
    }
    std::memcpy(field, gbk.data(), std::min(n, gbk.size()));
}

// The statements below reach the newest row of the channel (and step): a
// file that holds several tests of one channel keeps the earlier tests'
// values.
constexpr const char* kNewestIndex = " where F_ID = (select max(F_ID) from HV_IndexFile where F_DevName = ? and "
                                     "F_UnitName = ? and F_ChannelNo = ?);";
constexpr const char* kNewestStatic = " where F_ID = (select max(F_ID) from HV_StaticFile where F_DevName = ? and "
                                      "F_UnitName = ? and F_ChannelNo = ? and F_StepCount = ?);";

} // namespace

CADBMgr& CADBMgr::Instance()
{
    static CADBMgr manager;
    return manager;
}

CADBMgr::~CADBMgr()
{
    std::map<std::wstring, std::shared_ptr<SFile>> files;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        files.swap(m_Files);
    }
    for (auto& entry : files) {
        SFile& file = *entry.second;
        std::lock_guard<std::recursive_mutex> guard(file.lock);
        if (!file.pConn) continue;
        file.pConn->Close();
        while (file.pConn->Release() > 0) {
        }
        file.pConn = nullptr;
    }
    RQDB_Exit();
}

std::string CADBMgr::DateText() { return DbDateText(Clock::NowSeconds()); }

std::shared_ptr<CADBMgr::SFile> CADBMgr::Find(const std::wstring& path)
{
    if (path.empty()) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_Files.find(path);
    return found == m_Files.end() || found->second->state != SFile::State::Open ? nullptr : found->second;
}

template <class Use>
bool CADBMgr::WithFile(const std::wstring& path, Use use)
{
    const std::shared_ptr<SFile> file = Find(path);
    if (!file) return false;
    std::lock_guard<std::recursive_mutex> guard(file->lock);
    return file->pConn && use(*file);
}

bool CADBMgr::IsOpen(const std::wstring& path) { return Find(path) != nullptr; }

IDbConn* CADBMgr::Connect(const std::wstring& path)
{
    IDbConn* conn = nullptr;
    if (RQDB_Init(kRqDbVersion, &conn) != 0 || !conn) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::OpenDB RQDB_Init Error !");
        return nullptr;
    }
    const std::string text = PathText(path);
    if (!conn->Open(text.c_str(), 0, -1)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::OpenDB %s Error: %s !", text.c_str(), conn->LastError());
        COperatorAlert::Instance().Show(FormatResString(614, {text, conn->LastError()}), "Error");
        conn->Release();
        return nullptr;
    }
    return conn;
}

bool CADBMgr::OpenDB(const std::wstring& path)
{
    if (path.empty()) return false;
    std::shared_ptr<SFile> file;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (auto found = m_Files.find(path); found != m_Files.end(); found = m_Files.find(path)) {
            const std::shared_ptr<SFile> other = found->second;
            if (other->state == SFile::State::Open) {
                ++other->nUsers;
                return true;
            }
            // Two connections opening or closing one file at once would meet
            // each other's locks: this thread waits for the other's.
            const SFile::State seen = other->state;
            m_changed.wait(guard, [&] { return other->state != seen; });
            // The refusal of the opening waited for is this opening's too;
            // the operator has been told.
            if (other->bRefused) return false;
        }
        file = std::make_shared<SFile>();
        m_Files.emplace(path, file);
    }
    // Checked and prepared outside the manager's lock: a slow file holds up
    // no other.
    IDbConn* conn = Connect(path);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (conn) {
            file->pConn = conn;
            file->state = SFile::State::Open;
        } else {
            file->bRefused = true;
            file->state = SFile::State::Gone;
            m_Files.erase(path);
        }
    }
    m_changed.notify_all();
    return conn != nullptr;
}

bool CADBMgr::CloseDB(const std::wstring& path)
{
    if (path.empty()) return false;
    std::shared_ptr<SFile> file;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_Files.find(path);
        if (found == m_Files.end() || found->second->state != SFile::State::Open || --found->second->nUsers > 0)
            return true;
        file = found->second;
        file->state = SFile::State::Closing;
    }
    // The connection closes the file with its last reference, once no other
    // thread uses it.
    {
        std::lock_guard<std::recursive_mutex> guard(file->lock);
        if (file->pConn) file->pConn->Release();
        file->pConn = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        file->state = SFile::State::Gone;
        m_Files.erase(path);
    }
    m_changed.notify_all();
    return true;
}

void CADBMgr::InsertFailed(SFile& file, const std::wstring& path, const char* who)
{
    if (file.bInsertErrorLogged) return;
    file.bInsertErrorLogged = true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "%s Error ! %s: %s (further failures of this file are not logged)", who,
                                  PathText(path).c_str(), file.pConn->LastError());
}

bool CADBMgr::InsertIndexData(const std::wstring& path, const std::string& table, u32 device, u8 unit, u8 chl,
                              const std::string& batchNoGbk, const std::string& jobFileUtf8, i64 startTime)
{
    if (path.empty() || table.empty()) return false;
    return WithFile(path, [&](SFile& file) {
        if (!file.pConn->PrepareTable(table.c_str())) {
            const std::string text = PathText(path);
            CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::InsertIndexData %s PrepareTable %s Error: %s !",
                                          text.c_str(), table.c_str(), file.pConn->LastError());
            COperatorAlert::Instance().Show(FormatResString(615, {text, table, file.pConn->LastError()}),
                                            "Error");
            return false;
        }
        st_DbIndexRow row{};
        row.nDevice = device;
        row.byUnit = unit;
        row.byChannel = chl;
        CopyGbk(row.szBatchNo, sizeof(row.szBatchNo), batchNoGbk);
        GbkText::ToField(row.szJobFile, sizeof(row.szJobFile), jobFileUtf8);
        row.tStart = startTime;
        GbkText::ToField(row.szText1, sizeof(row.szText1), "unknown");
        GbkText::ToField(row.szText2, sizeof(row.szText2), "unknown");
        if (file.pConn->InsertIndexRow("HV_IndexFile", &row)) return true;
        CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::InsertIndexData Error !");
        return false;
    });
}

bool CADBMgr::InsertRecToDataTable(const std::wstring& path, const std::string& table, u32 /*unit*/, u32 /*chl*/,
                                   const st_VqaData* record, u32 testTime, int voltDivisor, int curMultiplier)
{
    if (!record || table.empty()) return false;
    // Packed fields are copied out before use.
    const st_VqaData r = *record;
    const double m = curMultiplier != 0 ? curMultiplier : 1;
    const double d = voltDivisor != 0 ? voltDivisor : 1;
    i32 reserved[2];
    std::memcpy(reserved, r.reserved, sizeof(reserved));
    st_DbDataRow row{};
    row.byKind = r.byKind;
    row.nIndex = r.nRecordIndex;
    row.byStepType = r.byStepType;
    row.nStepNo = r.byStep;
    row.nCycle = r.nCycle;
    row.fCurrent = static_cast<float>(r.nCurrent / m);
    row.fVoltage = static_cast<float>(r.nVoltage / d);
    row.fValue1 = static_cast<float>(reserved[0]);
    row.fValue2 = static_cast<float>(reserved[1] / 10.0);
    row.dCapacity = double(static_cast<u64>(r.nCapacity)) / 3600.0 / m;
    row.dEnergy = double(static_cast<u64>(r.nEnergy)) / 3600.0 / m;
    row.nStepTime = r.nStepTime;
    row.nTestTime = testTime;
    row.nTimeLow = static_cast<u32>(static_cast<u64>(r.nTime));
    row.nTimeHigh = static_cast<u32>(static_cast<u64>(r.nTime) >> 32);
    row.nCrc = r.nCrc;
    return WithFile(path, [&](SFile& file) {
        if (file.pConn->InsertDataRow(table.c_str(), &row)) return true;
        InsertFailed(file, path, "CADBMgr::InsertRecToDataTable");
        return false;
    });
}

bool CADBMgr::CreateRecToStaticTable(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 zero, u32 cycle,
                                     u32 stepNo, u32 stepType, u32 stepCount, float voltage, float current)
{
    st_DbStaticRow row{};
    row.nDevice = device;
    row.byUnit = static_cast<u8>(unit);
    row.byChannel = static_cast<u8>(chl);
    row.nSpare = zero;
    row.nCycle = cycle;
    row.nStepNo = stepNo;
    row.byStepType = static_cast<u8>(stepType);
    row.fStartVolt = voltage;
    row.fStartCurr = current;
    row.nStepCount = stepCount;
    return WithFile(path, [&](SFile& file) {
        if (file.pConn->InsertStaticRow("HV_StaticFile", &row)) return true;
        InsertFailed(file, path, "CADBMgr::CreateRecToStaticTable");
        return false;
    });
}

bool CADBMgr::Exec(const std::wstring& path, const std::string& sql, const st_DbValue* values, int count)
{
    return WithFile(path, [&](SFile& file) { return file.pConn->ExecSqlBound(sql.c_str(), values, count) != 0; });
}

bool CADBMgr::UpdateStaticCap(const std::wstring& path, const char* columns, u32 device, u32 unit, u32 chl,
                              u32 stepCount, u32 time, double capacity)
{
    const std::string date = DateText();
    const std::string sql = std::string("update HV_StaticFile set ") + columns + kNewestStatic;
    const st_DbValue values[] = {st_DbValue::Float(capacity), st_DbValue::Int(time), st_DbValue::Str(date.c_str()),
                                 st_DbValue::Int(device),     st_DbValue::Int(unit), st_DbValue::Int(chl),
                                 st_DbValue::Int(stepCount)};
    return Exec(path, sql, values, 7);
}

bool CADBMgr::UpdateStaticCap36(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                                double capacity)
{
    return UpdateStaticCap(path, "F_Cap36 = ?, F_Time36 = ?, F_ATime = ?", device, unit, chl, stepCount, time,
                           capacity);
}

bool CADBMgr::UpdateStaticCap34(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                                double capacity)
{
    return UpdateStaticCap(path, "F_Cap34 = ?, F_Time34 = ?, F_ATime = ?", device, unit, chl, stepCount, time,
                           capacity);
}

bool CADBMgr::UpdateStaticEnd(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, float voltage,
                              float current, u32 time, double capacity)
{
    const std::string date = DateText();
    const std::string sql =
        std::string("update HV_StaticFile set F_EndVolt = ?, F_EndCurr = ?, F_Cap = ?, F_Time = ?, F_ATime = ?") +
        kNewestStatic;
    const st_DbValue values[] = {st_DbValue::Float(voltage), st_DbValue::Float(current),
                                 st_DbValue::Float(capacity), st_DbValue::Int(time),
                                 st_DbValue::Str(date.c_str()), st_DbValue::Int(device),
                                 st_DbValue::Int(unit),       st_DbValue::Int(chl),
                                 st_DbValue::Int(stepCount)};
    return Exec(path, sql, values, 9);
}

bool CADBMgr::UpdateIndexEndTime(const std::wstring& path, u32 device, u32 unit, u32 chl)
{
    const std::string date = DateText();
    const std::string sql = std::string("update HV_IndexFile set F_EndDateTime = ?") + kNewestIndex;
    const st_DbValue values[] = {st_DbValue::Str(date.c_str()), st_DbValue::Int(device), st_DbValue::Int(unit),
                                 st_DbValue::Int(chl)};
    return Exec(path, sql, values, 4);
}

int CADBMgr::DropRowsAfter(const std::wstring& path, const std::string& table, const st_VqaData* lastRecord,
                           const STestRows* test)
{
    if (table.empty()) return 0;
    int dropped = 0;
    const CTransaction transaction = Begin(path);
    WithFile(path, [&](SFile& file) {
        IDbConn& conn = *file.pConn;
        if (!conn.PrepareTable(table.c_str())) return false;
        const std::string quoted = DbQuoteIdentifier(table.c_str());
        // The rows the file lacks, as a condition on the data table's rows.
        std::string after;
        std::vector<st_DbValue> afterValues;
        if (lastRecord) {
            const st_VqaData r = *lastRecord;
            // After the newest row of the file's last record, found from the
            // table's end: the search stops near there however long the
            // table is.
            after = "F_ID > (select F_ID from " + quoted +
                    " where F_Kind = ? and F_Index = ? and F_StepTime = ? and F_AbsTime = ? and F_Crc = ? "
                    "order by F_ID desc limit 1)";
            afterValues = {st_DbValue::Int(r.byKind), st_DbValue::Int(r.nRecordIndex), st_DbValue::Int(r.nStepTime),
                           st_DbValue::Int(r.nTime), st_DbValue::Int(r.nCrc)};
        } else {
            after = "F_ID = (select max(F_ID) from " + quoted + ") and F_Kind = 255 and F_Index = 1 and F_StepTime = 8";
            if (test) {
                after += " and F_AbsTime >= ?";
                afterValues.push_back(st_DbValue::Int(test->startedAt));
            }
        }
        if (test) {
            std::vector<st_DbValue> values = {st_DbValue::Int(test->device), st_DbValue::Int(test->unit),
                                              st_DbValue::Int(test->chl)};
            std::string sql;
            if (lastRecord) {
                // A step whose first record the file holds keeps its row.
                const st_VqaData r = *lastRecord;
                sql = "delete from HV_StaticFile where F_ID = (select max(F_ID) from HV_StaticFile where "
                      "F_DevName = ? and F_UnitName = ? and F_ChannelNo = ?) and not (F_StepNo = ? and "
                      "F_CycleNo = ?) and exists (select 1 from " +
                      quoted + " where " + after +
                      " and F_Kind = 0 and F_StepTime = 0 and F_StepNo = HV_StaticFile.F_StepNo and "
                      "F_CycleNo = HV_StaticFile.F_CycleNo)";
                values.push_back(st_DbValue::Int(r.byStep));
                values.push_back(st_DbValue::Int(r.nCycle));
            } else {
                sql = "delete from HV_IndexFile where F_ID = (select max(F_ID) from HV_IndexFile where "
                      "F_DevName = ? and F_UnitName = ? and F_ChannelNo = ?) and exists (select 1 from " +
                      quoted + " where " + after + ")";
            }
            values.insert(values.end(), afterValues.begin(), afterValues.end());
            if (!conn.ExecSqlBound(sql.c_str(), values.data(), static_cast<int>(values.size()))) return false;
        }
        const std::string sql = "delete from " + quoted + " where " + after;
        const bool ok =
            conn.ExecSqlBound(sql.c_str(), afterValues.data(), static_cast<int>(afterValues.size())) != 0;
        dropped = ok ? conn.LastChanges() : 0;
        return ok;
    });
    return dropped;
}

CADBMgr::CTransaction CADBMgr::Begin(const std::wstring& path) { return CTransaction(Find(path)); }

CADBMgr::CTransaction::CTransaction(std::shared_ptr<SFile> file) : m_pFile(std::move(file))
{
    if (!m_pFile) return;
    m_pFile->lock.lock();
    if (m_pFile->pConn) m_pFile->pConn->ExecSql("BEGIN IMMEDIATE");
}

CADBMgr::CTransaction::~CTransaction()
{
    if (!m_pFile) return;
    if (m_pFile->pConn) m_pFile->pConn->ExecSql("COMMIT");
    m_pFile->lock.unlock();
}
