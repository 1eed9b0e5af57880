#pragma once
#include <vector>

class CUnitCtrl;

// The status saves a line's step asks for (a read step or a tick), held on
// the line's thread until the step ends: every unit posts once, what its
// channels hold at the end, after the step's next request has left. A reply
// that brings a record or an acknowledgement (eight first records after a
// start, a step change) would otherwise post its unit's whole status for
// each of them before the next request goes out, while the wire idles.
// Only the thread that opened the batch is held; others post at once.
class CStatusPostBatch {
public:
    // Opens the batch of the calling thread, unless one is open already
    // (this one then holds nothing).
    CStatusPostBatch();
    // Posts what the batch holds.
    ~CStatusPostBatch();
    CStatusPostBatch(const CStatusPostBatch&) = delete;
    CStatusPostBatch& operator=(const CStatusPostBatch&) = delete;

    // The batch open on the calling thread; null when none is.
    static CStatusPostBatch* Current();

    // The unit's save waits for the end of the batch; urgent when any of
    // its saves was.
    void Add(CUnitCtrl& unit, bool urgent);
    // A unit that goes is not posted.
    void Forget(const CUnitCtrl& unit);

private:
    struct SEntry {
        CUnitCtrl* pUnit;
        bool bUrgent;
    };
    std::vector<SEntry> m_Entries;
    bool m_bOpen = false;
};
