#pragma once
#include <QString>

#include "records/ResString.h"

// The texts of the editors' dialogs. The dialogs are built in code, so their
// texts are string-table entries that a language library can replace.
namespace DialogText {

enum : u32 {
    kOk = 3000,
    kCancel = 3001,
    kBrowse = 3002,
    kFileNameGroup = 3003,
    kCustomName = 3004,
    kDefaultVqaName = 3005,
    kVqaNameSuffix = 3006,
    kAddTimeNote = 3007,
    kBackupFolder = 3008,
    kBackupSettingsTitle = 3009,
    kBackupModeGroup = 3010,
    kTimedBackup = 3011,
    kMinutes = 3012,
    kBackupWhenDone = 3013,
    kBackupNowTitle = 3014,
    kVqbTitle = 3015,
    kVqbFolder = 3016,
    kDefaultVqbName = 3017,
    kExportTitle = 3018,
    kExportFolder = 3019,
    kJobFileFilter = 3020,
    kStepPageTitle = 3030,
    kStartFrom = 3031,
    kStartRun = 3032,
    kRecordGroup = 3033,
    kRecordTime = 3034,
    kRecordCurrent = 3035,
    kRecordVoltage = 3036,
    kRecordTemperature = 3037,
    kProtectGroup = 3038,
    kVoltageHigh = 3039,
    kVoltageLow = 3040,
    kCurrentRange = 3041,
    kProtectDelay = 3042,
    kBasicGroup = 3043,
    kCreator = 3044,
    kBatchNo = 3045,
    kSpecificCapacity = 3046,
    kRemark = 3047,
    kBackupSettingsButton = 3048,
    kVqbButton = 3049,
    kSeconds = 3050,
};

// String-table entry `id` in the current language.
inline QString Load(u32 id) { return QString::fromStdString(LoadResString(id)); }

} // namespace DialogText
