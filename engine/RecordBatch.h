#pragma once
#include <vector>

#include "records/VqaRecords.h"

class CChannel;

// The records a line's read step brings (a sample's first records, a step's
// end), held on the line's read thread until the step's next request has
// left: the wire does not wait while eight channels each append a record to
// their data file and backup. Each channel with held records stays locked
// by this thread until they are written, so no other thread writes to its
// files or reads them meanwhile; anything else this thread does with the
// channel's files writes the channel's held records first. Only the thread
// that opened the batch holds records; others write at once.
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

    // Opens the batch of the calling thread, unless one is open already
    // (this one then holds nothing).
    CRecordBatch();
    // Writes what the batch still holds.
    ~CRecordBatch();
    CRecordBatch(const CRecordBatch&) = delete;
    CRecordBatch& operator=(const CRecordBatch&) = delete;

    // The batch open on the calling thread; null when none is.
    static CRecordBatch* Current();

    // Holds the record; the caller holds the channel's lock, which the batch
    // takes once more until the record is written.
    void Add(IWriter& writer, EKind kind, CChannel& chl, const st_VqaData& record);
    // Writes the records held for `chl`, in their order, and lets its lock go.
    void WriteChannel(CChannel& chl);
    // Writes every held record, in order, and closes the batch: records
    // from here on are written at once.
    void Write();

private:
    struct SEntry {
        IWriter* pWriter;
        EKind kind;
        CChannel* pChl;
        st_VqaData record;
    };
    std::vector<SEntry> m_Entries;
    // Channels whose lock the batch holds, once each.
    std::vector<CChannel*> m_Held;
    bool m_bOpen = false;
};
