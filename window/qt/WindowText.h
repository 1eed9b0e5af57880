#pragma once
#include "records/Types.h"

// String-table ids of the operator window's texts built in code.
namespace WindowText {

enum : u32 {
    kAuxAssignItem = 3270,
    kAuxConfTitle = 3271,
    kAuxConfPort = 3272,
    kAuxConfBaudRate = 3273,
    kAuxConfLinkUnit = 3274,
};

} // namespace WindowText
