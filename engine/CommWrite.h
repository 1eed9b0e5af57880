#pragma once
#include "records/Types.h"

// Writes one frame to a non-blocking port descriptor. A frame is a few bytes
// and normally leaves at once; when the driver's queue is full the write
// waits a short while for room and then gives up, so that the caller (which
// holds its line's engine lock) never stalls the line's tick for long.
class CCommWrite {
public:
    // Longest time a write waits for room in the driver's queue.
    static constexpr int kMaxWaitMs = 20;

    // The number of bytes written (less than `length` on failure).
    static u32 WriteDataBlock(int fd, const u8* buffer, u32 length);
};
