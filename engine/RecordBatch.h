#pragma once
#include <vector>

#include "records/VqaRecords.h"

class CChannel;

// The records a line's read step brings (a sample's first records, a step's
// end), held until the step's next request has left: the wire does not wait
// while eight channels each append a record to their data file and backup.
// A held record waits with the channel's files (CChannelFiles), under the
// channel's lock; whatever touches those files next, on any thread, writes
// the held records first (WriteHeldRecords), and the batch writes what is
// left at its end. Only the thread that opened the batch holds records;
// others write at once.
class CRecordBatch {
public:
    // How a held record goes to the files, as the recorder would have
    // written it at once.
    enum class EKind { Data, Event, Start, StepStart };
    // Writes one held record.
    class IWriter {
    public:
        virtual void WriteHeld(EKind kind, CChannel& chl, const st_VqaData& record) = 0;

    protected:
        ~IWriter() = default;
    };
    struct SHeld {
        IWriter* pWriter;
        EKind kind;
        st_VqaData record;
    };

    // Opens the batch of the calling thread, unless one is open already
    // (this one then holds nothing).
    CRecordBatch();
    // Writes what is still held.
    ~CRecordBatch();
    CRecordBatch(const CRecordBatch&) = delete;
    CRecordBatch& operator=(const CRecordBatch&) = delete;

    // The batch open on the calling thread; null when none is.
    static CRecordBatch* Current();

    // Holds the record; the caller holds the channel's lock.
    void Add(IWriter& writer, EKind kind, CChannel& chl, const st_VqaData& record);
    // Writes every held record and closes the batch: records from here on
    // are written at once.
    void Write();
    // A channel that goes: its held records are written now.
    void Forget(CChannel& chl);

    // Writes the records held for the channel, in their order, under its
    // lock; any thread, before it touches the channel's files.
    static void WriteHeldRecords(CChannel& chl);

private:
    std::vector<CChannel*> m_Channels;
    bool m_bOpen = false;
};
