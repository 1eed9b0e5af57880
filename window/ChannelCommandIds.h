#pragma once

// The command ids of the channel grid's context menu (menu 213), in menu
// order, and the auxiliary-channel command that no menu item sends.
namespace ChannelCommandId {

enum : int {
    kStart = 32786,
    kBatchStart = 32795,
    kStop = 32787,
    kResume = 32788,
    kJump = 32789,
    kMove = 32808,
    kChangeProgram = 32822,
    kCopySteps = 32824,
    kChannelInfo = 32790,
    kBackupSettings = 32793,
    kBackupNow = 32792,
    kExportExcel = 32794,
    kOpenData = 32791,
    kAuxChannel = 32817,
};

} // namespace ChannelCommandId
