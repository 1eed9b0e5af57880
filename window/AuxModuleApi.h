#pragma once
// The interface of the optional auxiliary module "AuxDll.so" in the
// application folder.
//
// Exported: `int LoadModuleInfo(st_AuxModuleInfo*)`, C linkage; the holder
// comes in zeroed, 0 is failure. On success the holder's first field points
// to the module's function table.
//
// Layout on 64 bits (the platform's rules, System V AMD64 / AAPCS64 LP64):
// - the holder is one pointer: 8 bytes, 8-aligned;
// - the function table is an array of plain C function pointers, 8 bytes
//   each, 8-aligned, without gaps: entry i is at byte offset 8 * i
//   (entry 6 at 48, entry 7 at 56, entry 9 at 72); it has at least 10
//   entries, a null entry is not called;
// - the entries are called with the C calling convention:
//     entry 9: int (const st_AuxParam*)  the channel's serial settings
//     entry 6: int (uintptr_t window)    the native handle of the view
//     entry 7: int (void)
//   in that order; their results are not looked at.
// On 32 bits the same rules give the 4-byte holder and 4-byte entries.
#include <cstddef>
#include <cstdint>

#include "records/Types.h"

using AuxFunction = void (*)();

struct st_AuxModuleInfo {
    const AuxFunction* pFunctionTable;
};

#pragma pack(push, 1)
// The serial settings of the auxiliary channel, as handed to entry 9.
struct st_AuxParam {
    u8 byValid;       // always 1
    char szPort[23];  // zero-terminated, at most 22 characters
    i32 nBaudRate;
    i32 nLinkUnit;    // unit bus address + 1
    i32 nChannel;     // 1-based
};
#pragma pack(pop)
static_assert(sizeof(st_AuxParam) == 36);
static_assert(offsetof(st_AuxParam, szPort) == 1);
static_assert(offsetof(st_AuxParam, nBaudRate) == 24);
static_assert(offsetof(st_AuxParam, nLinkUnit) == 28);
static_assert(offsetof(st_AuxParam, nChannel) == 32);
static_assert(sizeof(st_AuxModuleInfo) == sizeof(void*));
static_assert(sizeof(AuxFunction) == sizeof(void*));

using AuxLoadModuleInfoFn = int (*)(st_AuxModuleInfo*);
using AuxSetParamFn = int (*)(const st_AuxParam*);
using AuxAttachWindowFn = int (*)(uintptr_t);
using AuxRunFn = int (*)();

namespace AuxTable {
constexpr int kSetParam = 9;
constexpr int kAttachWindow = 6;
constexpr int kRun = 7;
constexpr int kMinEntries = 10;
} // namespace AuxTable
