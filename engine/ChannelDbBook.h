#pragma once
#include <string>

#include "records/Types.h"
#include "records/VqaRecords.h"

class CChannel;

// The database side of the channels' tests (database mode): which database
// file each channel uses, its index row at a start, one row per record of
// the test data file, a statistics row per step with the step's end values
// and its 3.6 V and 3.4 V captures, and the test's end time. Rows go to the
// process-wide database manager.
//
// The channel calls it with its own lock held. Each channel holds at most
// one file open, kept with the channel's own files; a finished test gives
// it up, so the file is complete on disk once no other test writes into it.
//
// A test writes only into the file it holds, and all its rows or, from the
// first that does not go in, none: it then gives the file up and goes on
// without it (the manager has told the operator), so that the file never
// holds rows of a test without the rows they belong to. A restart takes the
// file up again only when it holds the row of the data file's last record,
// which a test that left its file lacks.
class CChannelDbBook {
public:
    CChannelDbBook() = default;
    CChannelDbBook(const CChannelDbBook&) = delete;
    CChannelDbBook& operator=(const CChannelDbBook&) = delete;

    // A new test, before its start record goes to the data file: gives up
    // the file the channel held, opens the test's file, names the channel's
    // data table, and adds the index row and the start record's row in one
    // transaction.
    void StartTest(CChannel& chl, const st_VqaData& startRecord);
    // After a restart of the program: opens the test's file again (unless
    // the test had finished or had left the file) and drops the rows of
    // records the data file never got, with the index or statistics row
    // made together with one.
    void RestartTest(CChannel& chl);
    // One record, before it goes to the data file: the row carries the CRC
    // the file's record will have.
    void InsertRecord(CChannel& chl, const st_VqaData& record);
    // A step's first record, before it goes to the data file: its row and
    // the step's statistics row (with the record's values as the step's
    // start values) in one transaction.
    void StepStart(CChannel& chl, const st_VqaData& firstRecord);
    // The step's captures and end values, in one transaction.
    void StepEnd(CChannel& chl, i32 vol, i32 cur);
    // The index row's end time; a finished test gives up its file.
    void SetEndTime(CChannel& chl);

private:
    // Gives up the file the channel holds.
    void Release(const CChannel& chl);
    // The test's rows of `what` did not all go in: it writes no more into
    // its file.
    void Leave(const CChannel& chl, const char* what);
    // The record's row in the file the channel holds; false when it did not
    // go in.
    bool RecordRow(const CChannel& chl, const st_VqaData& record);
    bool Open(const CChannel& chl, const std::wstring& path);
    // Names the channel's data table and holds the test's file, giving up
    // another file the channel held.
    bool OpenForTest(CChannel& chl);
};
