#pragma once
#include <cstddef>
#include <vector>

#include "Types.h"

// One channel of a batch start with its own battery batch number and remark.
// The texts hold GBK bytes, NUL-terminated; their widths and order are those
// of the head of the channel's start record, into which they are copied.
struct st_BatchChannel {
    u32 nUnitNo = 0; // the unit's bus address plus 1
    u32 nChlNo = 0;  // 1 to 8
    char szCreator[15] = {}; // not used for a batch
    char szBatchNo[20] = {};
    char szRemark[100] = {};
};

static_assert(offsetof(st_BatchChannel, szCreator) == 8 && offsetof(st_BatchChannel, szBatchNo) == 23);
static_assert(offsetof(st_BatchChannel, szRemark) == 43);

// The selected channels of one unit of a batch start, in channel order. A
// batch start passes one per unit index of the line.
struct st_BatchUnit {
    std::vector<st_BatchChannel> Channels;
};
