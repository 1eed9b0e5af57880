#pragma once
#include <map>
#include <mutex>
#include <string>

#include "Types.h"
#include "VqaRecords.h"

class IDbConn;

// The process-wide manager of the open database files (".vqb"): each file is
// opened once and shared by the channels whose tests write into it; the last
// of them to close it closes the file, so that it is complete on disk. It
// turns a channel's values into the rows and statements of the database
// library.
//
// Line threads and the window's thread share it: every operation runs under
// the manager's lock, inside any channel lock its caller holds (only the
// debug log's lock is taken inside it). An operation on a path that is not
// open does nothing and returns false.
class CADBMgr {
public:
    static CADBMgr& Instance();
    virtual ~CADBMgr();
    CADBMgr(const CADBMgr&) = delete;
    CADBMgr& operator=(const CADBMgr&) = delete;

    // One more user of the file; false (logged, and the operator alerted
    // when the file is refused) when it cannot be opened.
    bool OpenDB(const std::wstring& path);
    // One user fewer; the last one closes the file.
    bool CloseDB(const std::wstring& path);
    bool IsOpen(const std::wstring& path);

    // Makes the channel's data table and adds the test's index row.
    // `batchNo` and the step-program file name are cut to the row's fields.
    bool InsertIndexData(const std::wstring& path, const std::string& table, u32 device, u8 unit, u8 chl,
                         const std::string& batchNoGbk, const std::string& jobFileUtf8, i64 startTime);
    // One record of the test data file. Unit and channel do not enter the row.
    bool InsertRecToDataTable(const std::wstring& path, const std::string& table, u32 unit, u32 chl,
                              const st_VqaData* record, u32 testTime, int voltDivisor, int curMultiplier);
    bool CreateRecToStaticTable(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 zero, u32 cycle,
                                u32 stepNo, u32 stepType, u32 stepCount, float voltage, float current);
    bool UpdateStaticCap36(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                           double capacity);
    bool UpdateStaticCap34(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, u32 time,
                           double capacity);
    bool UpdateStaticEnd(const std::wstring& path, u32 device, u32 unit, u32 chl, u32 stepCount, float voltage,
                         float current, u32 time, double capacity);
    bool UpdateIndexEndTime(const std::wstring& path, u32 device, u32 unit, u32 chl);

    // After a restart of the program: a record's row goes in before the
    // record reaches the data file, so a crash may leave rows of records the
    // file never got. Removes the data table's rows after the newest row of
    // `lastRecord` (the file's last record, with its CRC); without one, a
    // start record of the test left at the table's end. The number removed.
    int DropRowsAfter(const std::wstring& path, const std::string& table, const st_VqaData* lastRecord);

    // Statements between Begin and Commit of one file form one transaction;
    // the manager stays locked for the calling thread meanwhile.
    void Begin(const std::wstring& path);
    void Commit(const std::wstring& path);

    // The local time text of the update statements, "YYYY-MM-DD hh:mm:ss".
    static std::string DateText();

private:
    CADBMgr() = default;

    struct SFile {
        IDbConn* pConn = nullptr;
        bool bInsertErrorLogged = false;
    };
    SFile* Find(const std::wstring& path);
    // Logs a failed insert once per file.
    void InsertFailed(SFile& file, const std::wstring& path, const char* who);
    bool UpdateStaticCap(const std::wstring& path, const char* columns, u32 device, u32 unit, u32 chl,
                         u32 stepCount, u32 time, double capacity);

    std::recursive_mutex m_lock;
    std::map<std::wstring, SFile> m_Files;
};
