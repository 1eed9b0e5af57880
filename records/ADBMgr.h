#pragma once
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
// that file alone. Only leaf locks are taken inside them: the debug log's,
// the operator alert's and the list of files told of. An operation on a
// path that is not open does nothing and returns false.
//
// A path is opened or closed by one thread at a time: a thread that opens a
// path another thread is opening waits for that opening and shares its
// connection (or its refusal); one that opens a path being closed waits
// until it is closed and opens it anew. Openings of other paths go on
// meanwhile. An opening takes at most a statement's time of the library,
// so the wait is bounded; the opening thread takes no lock the waiting one
// may hold (only the debug log's and the operator alert's).
//
// A failed write (a row refused, a file busy in another program) is logged
// once per opening of the file and told to the operator once per file in a
// run of the station, and once more in each start of channels
// (CStartRound), so that each start learns of it.
class CADBMgr {
    struct SFile;

public:
    static CADBMgr& Instance();
    virtual ~CADBMgr();
    CADBMgr(const CADBMgr&) = delete;
    CADBMgr& operator=(const CADBMgr&) = delete;

    // One more user of the file; false (logged, and the operator alerted
    // when the file is refused) when it cannot be opened. Waits for another
    // thread's opening or closing of the same path. A file found busy in
    // another program in this thread's start of channels is refused at once.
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
    // Whether the data table holds the row of `record` (with its CRC), a
    // data file's last record: only rows of records the file never got may
    // follow it, so it is looked for among the table's last rows. False also
    // when the table or the file cannot be read.
    bool HoldsRecordRow(const std::wstring& path, const std::string& table, const st_VqaData& record);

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
    // the file stays locked for the calling thread meanwhile. Its rows go in
    // together or not at all: once a statement in it fails, the later ones
    // are not run and the whole transaction is rolled back. A transaction
    // begun inside another of the same file is part of the outer one.
    class CTransaction {
    public:
        CTransaction(CADBMgr& manager, std::shared_ptr<SFile> file, const std::wstring& path);
        // Ends it as Commit does, when Commit was not called.
        ~CTransaction();
        CTransaction(const CTransaction&) = delete;
        CTransaction& operator=(const CTransaction&) = delete;

        // Ends the transaction: commits it when every statement went in,
        // rolls it back otherwise. True when its rows are in the file; false
        // also when the file is not open.
        bool Commit();

    private:
        CADBMgr& m_Manager;
        std::shared_ptr<SFile> m_pFile;
        std::wstring m_Path;
        bool m_bEnded = false;
        bool m_bCommitted = false;
    };
    [[nodiscard]] CTransaction Begin(const std::wstring& path);

    // One start of channels by the calling thread, while it lives: a file
    // found busy in another program is refused at once to the start's later
    // openings, which would each wait for it in vain, and the operator is
    // told of a file's failures once in it.
    class CStartRound {
    public:
        CStartRound();
        ~CStartRound();
        CStartRound(const CStartRound&) = delete;
        CStartRound& operator=(const CStartRound&) = delete;

    private:
        friend class CADBMgr;
        // The round this one is inside, on the same thread.
        CStartRound* m_pOuter;
        // Tells rounds apart; never 0.
        u64 m_nSerial;
        std::set<std::wstring> m_Busy;
    };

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
        bool bBusy = false;    // ... because another program held the file
        int nUsers = 1;
        bool bWriteErrorLogged = false;
        // Under `lock`, by the thread in the transaction: how deep it is,
        // whether its BEGIN went through, whether a statement in it failed.
        int nTransactions = 0;
        bool bBegun = false;
        bool bTransactionFailed = false;
    };
    // A new connection to the file, checked and prepared; null (logged, the
    // operator alerted) when the file cannot be opened.
    // `busy` tells whether another program held the file.
    IDbConn* Connect(const std::wstring& path, bool* busy);
    // The file of `path` while it is open; null otherwise.
    std::shared_ptr<SFile> Find(const std::wstring& path);
    // Runs `use` on the file's connection under the file's lock; false when
    // the file is not open or a statement of the transaction the thread is
    // in has failed, whose rows `use` would otherwise add to.
    template <class Use>
    bool WithFile(const std::wstring& path, Use use);
    // A write of `who` failed on the file's connection: logged once per
    // opening; the operator told (TellOnce); a busy file noted for the
    // thread's start of channels.
    void WriteFailed(SFile& file, const std::wstring& path, const char* who);
    // Shows `text` unless the operator has been told of `path` in this run
    // (outside a start of channels) or in this start of channels.
    void TellOnce(const std::wstring& path, const std::string& text);
    // The thread's start of channels found `path` busy.
    static void NoteBusy(const std::wstring& path);
    static bool FoundBusy(const std::wstring& path);
    // A statement with its values on the file's connection.
    bool Exec(const std::wstring& path, const char* who, const std::string& sql, const st_DbValue* values,
              int count);
    bool UpdateStaticCap(const std::wstring& path, const char* who, const char* columns, u32 device, u32 unit,
                         u32 chl, u32 stepCount, u32 time, double capacity);

    std::mutex m_lock;
    // A file of the list changed its state.
    std::condition_variable m_changed;
    std::map<std::wstring, std::shared_ptr<SFile>> m_Files;
    // The files whose failure the operator was told of, each with the start
    // of channels it was told in (0: none). A leaf lock.
    std::mutex m_toldLock;
    std::map<std::wstring, u64> m_Told;
};
