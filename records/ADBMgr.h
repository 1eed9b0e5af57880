#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Types.h"
#include "VqaRecords.h"

class IDbConn;
struct st_DbValue;

// The process-wide manager of the open database files (".vqb"): each file is
// opened once and shared by the channels whose tests write into it; the last
// of them to close it closes the file, so that it is complete on disk. It
// turns a channel's values into the rows and statements of the database
// library.
//
// Line threads and the window's thread share it. Each file has a lock of its
// own, taken by every operation on the file inside any channel lock its
// caller holds; the manager's lock guards only the list of files and is
// never held while a file is in use, so a slow file holds up the users of
// that file alone. Only the debug log's lock is taken inside them. An
// operation on a path that is not open does nothing and returns false.
//
// A path is opened or closed by one thread at a time: a thread that opens a
// path another thread is opening waits for that opening and shares its
// connection (or its refusal); one that opens a path being closed waits
// until it is closed and opens it anew. Openings of other paths go on
// meanwhile. An opening takes at most a statement's time of the library,
// so the wait is bounded; the opening thread takes no lock the waiting one
// may hold (only the debug log's and the operator alert's).
class CADBMgr {
    struct SFile;

public:
    static CADBMgr& Instance();
    virtual ~CADBMgr();
    CADBMgr(const CADBMgr&) = delete;
    CADBMgr& operator=(const CADBMgr&) = delete;

    // One more user of the file; false (logged, and the operator alerted
    // when the file is refused) when it cannot be opened. Waits for another
    // thread's opening or closing of the same path.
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

    // The test whose rows DropRowsAfter looks at: its channel as the index
    // and statistics rows name it, and when its start was made (seconds
    // since 1970).
    struct STestRows {
        u32 device = 0;
        u32 unit = 0; // bus address + 1
        u32 chl = 0;  // channel index + 1
        i64 startedAt = 0;
    };
    // After a restart of the program: a record's row goes in before the
    // record reaches the data file, so a crash may leave rows of records the
    // file never got. Removes the data table's rows after the newest row of
    // `lastRecord` (the file's last record, with its CRC); without one, a
    // start record of the test left at the table's end. With `test`, what
    // went in with such a row in one transaction goes too (the test's index
    // row with its start record's row, a step's statistics row with the
    // step's first record's row), and a start record older than the test's
    // start is another test's and stays. One transaction; the number of
    // data table rows removed.
    int DropRowsAfter(const std::wstring& path, const std::string& table, const st_VqaData* lastRecord,
                      const STestRows* test = nullptr);

    // Statements of one file while a transaction lives form one transaction;
    // the file stays locked for the calling thread meanwhile. It commits
    // when it goes.
    class CTransaction {
    public:
        explicit CTransaction(std::shared_ptr<SFile> file);
        ~CTransaction();
        CTransaction(const CTransaction&) = delete;
        CTransaction& operator=(const CTransaction&) = delete;

    private:
        std::shared_ptr<SFile> m_pFile;
    };
    [[nodiscard]] CTransaction Begin(const std::wstring& path);

    // The local time text of the update statements, "YYYY-MM-DD hh:mm:ss".
    static std::string DateText();

private:
    CADBMgr() = default;

    // One database file of the list. The connection is used only under
    // `lock`; it is null while the file is opened and once the last user
    // closed it.
    struct SFile {
        // Guarded by the manager's lock, like the users.
        enum class State { Opening, Open, Closing, Gone };
        std::recursive_mutex lock;
        IDbConn* pConn = nullptr;
        State state = State::Opening;
        bool bRefused = false; // the opening failed
        int nUsers = 1;
        bool bInsertErrorLogged = false;
    };
    // A new connection to the file, checked and prepared; null (logged, the
    // operator alerted) when the file cannot be opened.
    static IDbConn* Connect(const std::wstring& path);
    // The file of `path` while it is open; null otherwise.
    std::shared_ptr<SFile> Find(const std::wstring& path);
    // Runs `use` on the file's connection under the file's lock; false when
    // the file is not open.
    template <class Use>
    bool WithFile(const std::wstring& path, Use use);
    // Logs a failed insert once per file.
    void InsertFailed(SFile& file, const std::wstring& path, const char* who);
    // A statement with its values on the file's connection.
    bool Exec(const std::wstring& path, const std::string& sql, const st_DbValue* values, int count);
    bool UpdateStaticCap(const std::wstring& path, const char* columns, u32 device, u32 unit, u32 chl,
                         u32 stepCount, u32 time, double capacity);

    std::mutex m_lock;
    // A file of the list changed its state.
    std::condition_variable m_changed;
    std::map<std::wstring, std::shared_ptr<SFile>> m_Files;
};
