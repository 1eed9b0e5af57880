#pragma once
#include "records/Types.h"

// String-table ids of the operator window's texts built in code.
namespace WindowText {

enum : u32 {
    kAuxConfTitle = 3270,
    kAuxConfPort = 3271,
    kAuxConfBaudRate = 3272,
    kAuxConfLinkUnit = 3273,
    // The locale of Qt's own translations for this language.
    kQtLocale = 3274,
    // The device tree's context menu item, under its command id.
    kAuxAssignItem = 32816,
};

} // namespace WindowText
