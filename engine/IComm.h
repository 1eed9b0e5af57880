#pragma once
#include "records/Types.h"

// The transport of one line: open and close it, write the frame waiting in
// the send buffer, and append whatever has arrived to the receive buffer.
// The port engine drives it under its engine lock.
class IComm {
public:
    virtual ~IComm() = default;
    // True when the line is open and configured.
    virtual bool Open(const char* portName, u32 baud) = 0;
    // True when closed (also when it was not open).
    virtual bool Close() = 0;
    // Writes the first `length` bytes of the send buffer. On success the
    // receive buffer is emptied and *sent (the engine's "reply awaited" flag)
    // becomes 1.
    virtual bool WriteDataToCom(u32 length, u8* sent) = 0;
    // Appends the pending bytes to the receive buffer; when bytes were
    // appended *countdown is set to the line's reply time-out. True unless a
    // read failed.
    virtual bool ReadDataFromCom(i32* countdown) = 0;
};
