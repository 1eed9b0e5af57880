/*
 * Stores test results in database files, with one connection per path shared by all its users.
 * OpenDB enters a file in the map; the writing methods look it up by path and run their statements
 * through WithFile under that file's own lock. A transaction holds the same recursive lock until
 * it ends, so statements of its thread join it while other threads wait. One failed statement
 * makes the rest of the transaction refuse work, and its end rolls back. The manager's lock covers
 * the map and the file states, never the slow database calls.
 */
#include "ADBMgr.h"

#include <atomic>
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
        // In a 5-byte field, three two-byte characters take n to 2 and 4; the third would need 6,
        // so 4 bytes are copied and no character is split.
        if (n + width > size) break;
        n += width;
    }
    // A lead byte that ends the text counts as two, which puts n one past the end; the minimum
    // keeps the copy inside the text.
    std::memcpy(field, gbk.data(), std::min(n, gbk.size()));
}

// The statements below reach the newest row of the channel (and step): a
// file that holds several tests of one channel keeps the earlier tests'
// values.
constexpr const char* kNewestIndex = " where F_ID = (select max(F_ID) from HV_IndexFile where F_DevName = ? and "
                                     "F_UnitName = ? and F_ChannelNo = ?);";
// The four placeholders follow those of the set list, so callers bind device, unit, channel and
// step count last, in that order. When no row matches, max gives null and nothing is updated.
constexpr const char* kNewestStatic = " where F_ID = (select max(F_ID) from HV_StaticFile where F_DevName = ? and "
                                      "F_UnitName = ? and F_ChannelNo = ? and F_StepCount = ?);";

// The operator's texts of a file busy in another program and of a row the
// file refused.
constexpr u32 kBusyText = 630;
constexpr u32 kRefusedText = 631;

// More rows than a crash can leave after the row of the data file's last
// record (a record's row and a step's first record's row).
constexpr int kRowsAfterLast = 64;

// The start of channels the thread is in; null outside one.
thread_local CADBMgr::CStartRound* t_pRound = nullptr;
// Serials start at 1, which leaves 0 to mean outside any round in TellOnce.
std::atomic<u64> s_nRounds{0};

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
        // The map is emptied under the lock and the connections are closed outside it.
        files.swap(m_Files);
    }
    for (auto& entry : files) {
        SFile& file = *entry.second;
        std::lock_guard<std::recursive_mutex> guard(file.lock);
        if (!file.pConn) continue;
        file.pConn->Close();
        // Users who never called CloseDB may have left references; they are all given back so that
        // no connection outlives RQDB_Exit.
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
    // A file still opening or already closing counts as not open. The shared pointer keeps the
    // entry alive after CloseDB erases it from the map.
    return found == m_Files.end() || found->second->state != SFile::State::Open ? nullptr : found->second;
}

template <class Use>
bool CADBMgr::WithFile(const std::wstring& path, Use use)
{
    const std::shared_ptr<SFile> file = Find(path);
    if (!file) return false;
    std::lock_guard<std::recursive_mutex> guard(file->lock);
    // CloseDB may have released the connection between Find and this lock, so the pointer is
    // checked again. A failed transaction refuses further statements here until its outermost
    // level ends.
    if (!file->pConn || file->bTransactionFailed) return false;
    const bool ok = use(*file);
    // Outside a transaction a failure leaves no mark, and the next statement is tried normally.
    if (!ok && file->nTransactions > 0) file->bTransactionFailed = true;
    return ok;
}

bool CADBMgr::IsOpen(const std::wstring& path) { return Find(path) != nullptr; }

IDbConn* CADBMgr::Connect(const std::wstring& path, bool* busy)
{
    IDbConn* conn = nullptr;
    // The connection comes with a reference that passes to the caller on success.
    if (RQDB_Init(kRqDbVersion, &conn) != 0 || !conn) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::OpenDB RQDB_Init Error !");
        return nullptr;
    }
    const std::string text = PathText(path);
    if (!conn->Open(text.c_str(), 0, -1)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CADBMgr::OpenDB %s Error: %s !", text.c_str(), conn->LastError());
        if (conn->LastBusy()) {
            NoteBusy(path);
            TellOnce(path, FormatResString(kBusyText, {text}));
        } else {
            COperatorAlert::Instance().Show(FormatResString(614, {text, conn->LastError()}), "Error");
        }
        if (busy) *busy = conn->LastBusy();
        // Released only after its error text and busy state have been read.
        conn->Release();
        return nullptr;
    }
    return conn;
}

bool CADBMgr::OpenDB(const std::wstring& path)
{
    if (path.empty()) return false;
    // Inside a start round, one wait for a busy file is enough; its further channels are refused
    // at once.
    if (FoundBusy(path)) {
        CLogFile::Instance().WriteLog(LOG_WARN, "CADBMgr::OpenDB %s was busy in another program at this start, not "
                                                "waited for again!",
                                      PathText(path).c_str());
        return false;
    }
    std::shared_ptr<SFile> file;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The map is searched again after every wait, because the entry may have opened, vanished
        // or been replaced by another thread's.
        for (auto found = m_Files.find(path); found != m_Files.end(); found = m_Files.find(path)) {
            const std::shared_ptr<SFile> other = found->second;
            if (other->state == SFile::State::Open) {
                // Each successful open adds a user and needs its own CloseDB.
                ++other->nUsers;
                return true;
            }
            // Two connections opening or closing one file at once would meet
            // each other's locks: this thread waits for the other's.
            const SFile::State seen = other->state;
            // The local shared pointer keeps the entry readable here even when the other thread
            // has erased it from the map.
            m_changed.wait(guard, [&] { return other->state != seen; });
            // The refusal of the opening waited for is this opening's too;
            // the operator has been told.
            if (other->bRefused) {
                // The busy mark belongs to the round of the calling thread, so a waiting thread
                // records it for its own.
                if (other->bBusy) NoteBusy(path);
                return false;
            }
        }
        file = std::make_shared<SFile>();
        // The entry goes in before the lock is let go, so a second thread opening this path waits
        // for the result and does not connect as well.
        m_Files.emplace(path, file);
    }
    // Checked and prepared outside the manager's lock: a slow file holds up
    // no other.
    bool busy = false;
    IDbConn* conn = Connect(path, &busy);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (conn) {
            file->pConn = conn;
            file->state = SFile::State::Open;
        } else {
            // Waiting threads still hold this entry and read the refusal from it, so the flags are
            // set together with the state, before the lock is released.
            file->bRefused = true;
            file->bBusy = busy;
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
        // The count falls only for an open file. With two users the first call leaves 1 and
        // returns, and the second reaches 0 and goes on to close. An unknown path is also reported
        // as true.
        if (found == m_Files.end() || found->second->state != SFile::State::Open || --found->second->nUsers > 0)
            return true;
        file = found->second;
        // From here Find no longer returns the file, and OpenDB waits until it is gone.
        file->state = SFile::State::Closing;
    }
    // The connection closes the file with its last reference, once no other
    // thread uses it.
    {
        // Waits for a statement or a whole transaction of another thread; those that come later
        // find the connection null.
        std::lock_guard<std::recursive_mutex> guard(file->lock);
        if (file->pConn) file->pConn->Release();
        file->pConn = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        file->state = SFile::State::Gone;
        // Erased only after the release, so a new connection to this path cannot overlap the old
        // one.
        m_Files.erase(path);
    }
    m_changed.notify_all();
    return true;
}

void CADBMgr::WriteFailed(SFile& file, const std::wstring& path, const char* who)
{
    const std::string text = PathText(path);
    // The caller must hold the file's lock and have a connection. The error is copied because it
    // is used again after the logging below.
    const std::string error = file.pConn->LastError();
    if (!file.bWriteErrorLogged) {
        // The flag lives in the file's entry, so a file closed and opened again logs its first
        // failure anew.
        file.bWriteErrorLogged = true;
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s Error ! %s: %s (further failures of this file are not logged)",
                                      who, text.c_str(), error.c_str());
    }
    if (file.pConn->LastBusy()) {
        NoteBusy(path);
        TellOnce(path, FormatResString(kBusyText, {text}));
    } else {
        TellOnce(path, FormatResString(kRefusedText, {text, error}));
    }
}

void CADBMgr::TellOnce(const std::wstring& path, const std::string& text)
{
    const u64 round = t_pRound ? t_pRound->m_nSerial : 0;
    {
        std::lock_guard<std::mutex> guard(m_toldLock);
        // A path first told in round 3 stays quiet for the rest of round 3, is told again in round
        // 4, and stays quiet for failures outside any round.
        const auto [told, first] = m_Told.emplace(path, round);
        if (!first) {
            if (round == 0 || told->second == round) return;
            told->second = round;
        }
    }
    // Shown after the lock is released, so a slow alert does not hold up other threads' messages.
    COperatorAlert::Instance().Show(text, "Error");
}

void CADBMgr::NoteBusy(const std::wstring& path)
{
    if (t_pRound) t_pRound->m_Busy.insert(path);
}

bool CADBMgr::FoundBusy(const std::wstring& path) { return t_pRound && t_pRound->m_Busy.count(path) > 0; }

// A nested round starts with its own serial and its own busy files. The outer one is restored by
// the destructor, so rounds must end on their own thread, innermost first.
CADBMgr::CStartRound::CStartRound() : m_pOuter(t_pRound), m_nSerial(++s_nRounds) { t_pRound = this; }

CADBMgr::CStartRound::~CStartRound() { t_pRound = m_pOuter; }

bool CADBMgr::InsertIndexData(const std::wstring& path, const std::string& table, u32 device, u8 unit, u8 chl,
                              const std::string& batchNoGbk, const std::string& jobFileUtf8, i64 startTime)
{
    if (path.empty() || table.empty()) return false;
    return WithFile(path, [&](SFile& file) {
        // The data table comes first: if it cannot be prepared, no index row is written that would
        // point to it.
        if (!file.pConn->PrepareTable(table.c_str())) {
            // A busy file goes through the once-only message; any other refusal is logged and
            // shown each time with the table's name.
            if (file.pConn->LastBusy()) {
                WriteFailed(file, path, "CADBMgr::InsertIndexData PrepareTable");
                return false;
            }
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
        WriteFailed(file, path, "CADBMgr::InsertIndexData");
        return false;
    });
}

bool CADBMgr::InsertRecToDataTable(const std::wstring& path, const std::string& table, u32 /*unit*/, u32 /*chl*/,
                                   const st_VqaData* record, u32 testTime, int voltDivisor, int curMultiplier)
{
    if (!record || table.empty()) return false;
    // Packed fields are copied out before use.
    const st_VqaData r = *record;
    // A multiplier or divisor of 0 counts as 1. Both are doubles, so the divisions keep their
    // fractions: a current of 15005 with multiplier 10 becomes 1500.5.
    const double m = curMultiplier != 0 ? curMultiplier : 1;
    const double d = voltDivisor != 0 ? voltDivisor : 1;
    i32 reserved[2];
    // Copied as bytes because the reserved area need not be laid out or aligned as two integers.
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
    // The second integer is in tenths: 253 is stored as 25.3.
    row.fValue2 = static_cast<float>(reserved[1] / 10.0);
    // With multiplier 10, a raw value of 7200000 becomes 2000 after the division by 3600 and 200
    // after the multiplier.
    row.dCapacity = double(static_cast<u64>(r.nCapacity)) / 3600.0 / m;
    row.dEnergy = double(static_cast<u64>(r.nEnergy)) / 3600.0 / m;
    row.nStepTime = r.nStepTime;
    row.nTestTime = testTime;
    // The time is split into two halves: 0x100000002 gives low 2 and high 1. Going through an
    // unsigned type first keeps the shift free of sign bits.
    row.nTimeLow = static_cast<u32>(static_cast<u64>(r.nTime));
    row.nTimeHigh = static_cast<u32>(static_cast<u64>(r.nTime) >> 32);
    row.nCrc = r.nCrc;
    return WithFile(path, [&](SFile& file) {
        if (file.pConn->InsertDataRow(table.c_str(), &row)) return true;
        WriteFailed(file, path, "CADBMgr::InsertRecToDataTable");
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
    // The updates below find the row again by device, unit, channel and this step count, so they
    // must be given the same four values.
    row.nStepCount = stepCount;
    return WithFile(path, [&](SFile& file) {
        if (file.pConn->InsertStaticRow("HV_StaticFile", &row)) return true;
        WriteFailed(file, path, "CADBMgr::CreateRecToStaticTable");
        return false;
    });
}

bool CADBMgr::Exec(const std::wstring& path, const char* who, const std::string& sql, const st_DbValue* values,
                   int count)
{
    // Values are bound by position: their order and count must match the question marks in the
    // statement.
    return WithFile(path, [&](SFile& file) {
        if (file.pConn->ExecSqlBound(sql.c_str(), values, count)) return true;
        WriteFailed(file, path, who);
        return false;
    });
}

bool CADBMgr::UpdateStaticCap(const std::wstring& path, const char* who, const char* columns, u32 device,
                              u32 unit, u32 chl, u32 stepCount, u32 time, double capacity)
{
    // Held in a local so that the pointer given to Str stays valid until the statement has run.
    const std::string date = DateText();
    // Column names cannot be bound, so they are joined into the text. The fragment must hold
    // exactly three placeholders, in the order capacity, time, date.
    const std::string sql = std::string("update HV_StaticFile set ") + columns + kNewestStatic;
    const st_DbValue values[] = {st_DbValue::Float(capacity), st_DbValue::Int(time), st_DbValue::Str(date.c_str()),
                                 st_DbValue::Int(device),     st_DbValue::Int(unit), st_DbValue::Int(chl),
                                 st_DbValue::Int(stepCount)};
    return Exec(path, who, sql, values, 7);
}

bool CADBMgr::UpdateStaticCap36(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                                double capacity)
{
    return UpdateStaticCap(path, "CADBMgr::UpdateStaticCap36", "F_Cap36 = ?, F_Time36 = ?, F_ATime = ?", device,
                           unit, chl, stepCount, time, capacity);
}

bool CADBMgr::UpdateStaticCap34(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                                double capacity)
{
    return UpdateStaticCap(path, "CADBMgr::UpdateStaticCap34", "F_Cap34 = ?, F_Time34 = ?, F_ATime = ?", device,
                           unit, chl, stepCount, time, capacity);
}

bool CADBMgr::UpdateStaticEnd(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, float voltage,
                              float current, u32 time, double capacity)
{
    const std::string date = DateText();
    const std::string sql =
        std::string("update HV_StaticFile set F_EndVolt = ?, F_EndCurr = ?, F_Cap = ?, F_Time = ?, F_ATime = ?") +
        kNewestStatic;
    // Five values for the set list, then the four that kNewestStatic looks up.
    const st_DbValue values[] = {st_DbValue::Float(voltage), st_DbValue::Float(current),
                                 st_DbValue::Float(capacity), st_DbValue::Int(time),
                                 st_DbValue::Str(date.c_str()), st_DbValue::Int(device),
                                 st_DbValue::Int(unit),       st_DbValue::Int(chl),
                                 st_DbValue::Int(stepCount)};
    return Exec(path, "CADBMgr::UpdateStaticEnd", sql, values, 9);
}

bool CADBMgr::UpdateIndexEndTime(const std::wstring& path, u32 device, u32 unit, u32 chl)
{
    const std::string date = DateText();
    const std::string sql = std::string("update HV_IndexFile set F_EndDateTime = ?") + kNewestIndex;
    // One value to set, then the three keys of kNewestIndex; the step count has no part here.
    const st_DbValue values[] = {st_DbValue::Str(date.c_str()), st_DbValue::Int(device), st_DbValue::Int(unit),
                                 st_DbValue::Int(chl)};
    return Exec(path, "CADBMgr::UpdateIndexEndTime", sql, values, 4);
}

bool CADBMgr::HoldsRecordRow(const std::wstring& path, const std::string& table, const st_VqaData& record)
{
    if (table.empty()) return false;
    const st_VqaData r = record;
    // Starts at 0, so a query that succeeds without finding a row still yields false.
    i64 id = 0;
    return WithFile(path, [&](SFile& file) {
        // Only rows of records the data file never got follow the row of
        // its last record: it is among the table's last rows, which are
        // found by their ids however long the table is. A table the test
        // never made fails to prepare.
        const std::string quoted = DbQuoteIdentifier(table.c_str());
        // With a highest id of 1000 the search covers ids 937 to 1000, which is 64 rows at most.
        const std::string sql = "select F_ID from " + quoted + " where F_ID > (select max(F_ID) from " + quoted +
                                ") - " + std::to_string(kRowsAfterLast) +
                                " and F_Kind = ? and F_Index = ? and F_StepTime = ? and F_AbsTime = ? and "
                                "F_Crc = ? order by F_ID desc limit 1";
        const st_DbValue values[] = {st_DbValue::Int(r.byKind), st_DbValue::Int(r.nRecordIndex),
                                     st_DbValue::Int(r.nStepTime), st_DbValue::Int(r.nTime),
                                     st_DbValue::Int(r.nCrc)};
        if (file.pConn->SelectValue(sql.c_str(), values, 5, &id)) return true;
        // The read refuses no row: only a busy file is told.
        if (file.pConn->LastBusy()) WriteFailed(file, path, "CADBMgr::HoldsRecordRow");
        return false;
    }) && id > 0;
}

int CADBMgr::DropRowsAfter(const std::wstring& path, const std::string& table, const st_VqaData* lastRecord,
                           const STestRows* test)
{
    if (table.empty()) return 0;
    int dropped = 0;
    // Both deletions stand or fall together. Within a caller's transaction this one only joins it,
    // and the caller's end decides.
    const CTransaction transaction = Begin(path);
    WithFile(path, [&](SFile& file) {
        IDbConn& conn = *file.pConn;
        if (!conn.PrepareTable(table.c_str())) return false;
        const std::string quoted = DbQuoteIdentifier(table.c_str());
        // The rows the file lacks, as a condition on the data table's rows.
        std::string after;
        // Bound wherever the condition is used, so each placeholder added to the text needs its
        // value appended here in the same order.
        std::vector<st_DbValue> afterValues;
        // If the last record has no row in the table, the inner select gives null, the comparison
        // is never true and nothing is dropped.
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
            // Without a record only the table's very last row can go, and only when its kind,
            // index and step time all match.
            after = "F_ID = (select max(F_ID) from " + quoted + ") and F_Kind = 255 and F_Index = 1 and F_StepTime = 8";
            if (test) {
                // A matching row left by an earlier test has an earlier time and is kept.
                after += " and F_AbsTime >= ?";
                afterValues.push_back(st_DbValue::Int(test->startedAt));
            }
        }
        // The index or static row has to go first: its condition looks for the very data rows that
        // the last statement removes.
        if (test) {
            std::vector<st_DbValue> values = {st_DbValue::Int(test->device), st_DbValue::Int(test->unit),
                                              st_DbValue::Int(test->chl)};
            std::string sql;
            if (lastRecord) {
                // A step whose first record the file holds keeps its row.
                const st_VqaData r = *lastRecord;
                // If the last record is of step 3, cycle 1, a static row for step 4, cycle 1 goes
                // when a data row to be dropped is that step's first. The row for step 3 stays,
                // and so does any static row that is not the channel's newest.
                sql = "delete from HV_StaticFile where F_ID = (select max(F_ID) from HV_StaticFile where "
                      "F_DevName = ? and F_UnitName = ? and F_ChannelNo = ?) and not (F_StepNo = ? and "
                      "F_CycleNo = ?) and exists (select 1 from " +
                      quoted + " where " + after +
                      " and F_Kind = 0 and F_StepTime = 0 and F_StepNo = HV_StaticFile.F_StepNo and "
                      "F_CycleNo = HV_StaticFile.F_CycleNo)";
                values.push_back(st_DbValue::Int(r.byStep));
                values.push_back(st_DbValue::Int(r.nCycle));
            } else {
                // With no record in the data file, the channel's newest index row goes together
                // with its single data row.
                sql = "delete from HV_IndexFile where F_ID = (select max(F_ID) from HV_IndexFile where "
                      "F_DevName = ? and F_UnitName = ? and F_ChannelNo = ?) and exists (select 1 from " +
                      quoted + " where " + after + ")";
            }
            // The condition's values come last because its text stands at the end of both
            // statements.
            values.insert(values.end(), afterValues.begin(), afterValues.end());
            if (!conn.ExecSqlBound(sql.c_str(), values.data(), static_cast<int>(values.size()))) return false;
        }
        const std::string sql = "delete from " + quoted + " where " + after;
        const bool ok =
            conn.ExecSqlBound(sql.c_str(), afterValues.data(), static_cast<int>(afterValues.size())) != 0;
        // Read directly after the deletion, before another statement can change the count.
        dropped = ok ? conn.LastChanges() : 0;
        return ok;
    });
    return dropped;
}

CADBMgr::CTransaction CADBMgr::Begin(const std::wstring& path) { return CTransaction(*this, Find(path), path); }

CADBMgr::CTransaction::CTransaction(CADBMgr& manager, std::shared_ptr<SFile> file, const std::wstring& path)
    : m_Manager(manager), m_pFile(std::move(file)), m_Path(path)
{
    // With no open file nothing is locked or begun, and Commit has nothing to end.
    if (!m_pFile) return;
    // Held until Commit or the destructor, which must run on this same thread because the mutex
    // belongs to it.
    m_pFile->lock.lock();
    SFile& f = *m_pFile;
    // Only the step from 0 to 1 begins a database transaction; inner levels just raise the count.
    if (f.nTransactions++ > 0) return;
    f.bTransactionFailed = false;
    // IMMEDIATE asks for the write lock now, so a file busy elsewhere is noticed here and not
    // halfway through the rows.
    f.bBegun = f.pConn && f.pConn->ExecSql("BEGIN IMMEDIATE");
    if (f.bBegun) return;
    // Each statement would go in on its own.
    f.bTransactionFailed = true;
    if (f.pConn) m_Manager.WriteFailed(f, m_Path, "CADBMgr::Begin");
}

bool CADBMgr::CTransaction::Commit()
{
    // A second call changes nothing and repeats the first result.
    if (!m_pFile || m_bEnded) return m_bCommitted;
    m_bEnded = true;
    SFile& f = *m_pFile;
    // At an inner level true means only that nothing has failed so far; the outermost level can
    // still roll everything back.
    bool ok = !f.bTransactionFailed;
    if (--f.nTransactions == 0) {
        if (f.bBegun && f.pConn) {
            if (ok && !f.pConn->ExecSql("COMMIT")) {
                m_Manager.WriteFailed(f, m_Path, "CADBMgr::Commit");
                ok = false;
            }
            // Also reached after a refused COMMIT, which can leave the transaction open on the
            // connection.
            if (!ok) f.pConn->ExecSql("ROLLBACK");
        }
        f.bBegun = false;
        f.bTransactionFailed = false;
    }
    // Last use of the shared fields: the counters and flags are reset before another thread can
    // get in.
    f.lock.unlock();
    m_bCommitted = ok;
    return ok;
}

CADBMgr::CTransaction::~CTransaction()
{
    // Leaving the scope commits, even on an early return; the work is rolled back only if a
    // statement or the COMMIT failed.
    if (!m_bEnded) Commit();
}
