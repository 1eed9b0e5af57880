#pragma once
#include <string>

#include "Channel.h"
#include "records/Types.h"

class CFileVqa8;
class CUnitCtrl;
class CUnitSeg;

// Brings the units a line's search found back to where the previous run left
// them: each unit's name file (which data file each channel writes) and XML
// configuration (its database names), the check of every named data file with
// its repair from the channel's backup, and then the channels' state from the
// unit status files, which reopens the running tests so the next control pass
// resumes them. All data files of the line are checked before any channel is
// reopened.
//
// Runs on the line's thread when its search ends, under the engine lock; it
// takes the unit-list lock, and the channels it reopens take their own.
// Every file step is best effort: what cannot be read or repaired is logged
// and the recovery goes on.
class CUnitRecovery {
public:
    // A backup shorter than this holds no record and cannot repair anything.
    static constexpr u64 kMinBackupSize = 2048;

    // The whole recovery of the line's units from index `firstUnit` on (the
    // units a search found late join the list at its end); always true.
    static bool RestoreUnits(CUnitSeg& line, int firstUnit = 0);

    // True when the line's name and status files say that the unit at
    // `address` runs a test: a channel whose status record is running, neither
    // finished nor stopped, or whose start was asked for and not yet
    // acknowledged, with a data file named for it. Files that are missing or
    // unsound say no.
    static bool IsUnitRunning(const std::string& devicePath, u8 address);

    // Checks the data file of each channel of the unit, and repairs one that
    // fails from the channel's backup; one that passes takes back the records
    // the backup holds beyond its last (VqaCheck::Extend). Only files the
    // recovery may touch are opened (IsRecoverableDataFile).
    static void CheckUnitVqaFiles(const std::string& devicePath, CUnitCtrl& unit);

    // Rebuilds the open data file `main` from the backup
    // "<devicePath>/sys/bak/Chl_<line>_<address>_<channel>.bak". True when the
    // backup passed its check and its records were copied; false when the
    // backup is missing (it is then created empty), shorter than
    // kMinBackupSize, or fails its own check (the main file is then rebuilt
    // from the sound records of both).
    static bool CopyBakToMainVqa(CFileVqa8& main, const std::string& devicePath, int lineNumber, int address,
                                 int channel);

    // Puts the saved state back into the unit's channels and reopens each
    // channel whose status record matched; a running test that cannot go on
    // is stopped and told (TellRefusedRestart). Status files of which no copy can
    // be taken leave the unit's tests unknown: StopUnknownTests, first. Then
    // a start the status does not hold whose data file holds no record is
    // removed (RemoveLostStart); a stop asked for it still goes out.
    static void LoadStatus(CUnitCtrl& unit);

    // A start cut before the unit's status held it never reached the unit:
    // when channel k's named data file holds no record, bears the name the
    // station makes for this unit and channel, and no other name entry of
    // the line names it, the data file, a backup without records, the step
    // file and its private copy go, and the channel's name entry and
    // database names are cleared (saved by the caller). It asks nothing of
    // the unit and leaves a stop already asked for. True when the start was
    // removed.
    static bool RemoveLostStart(CUnitCtrl& unit, int k);

    // Tells the operator (an alert) and the event log that the restart did
    // not carry on the test of channel k, and why.
    static void TellRefusedRestart(const CUnitCtrl& unit, int k, CChannel::ERestartRefusal why);

    // Has every channel whose name file entry names a data file, and that
    // runs no test of this run, stopped by the next control pass (the unit
    // may still run its test, unwatched), and tells the operator and the
    // event log which unit of which line. The channels stopped.
    static u8 StopUnknownTests(CUnitCtrl& unit);

    // True when `path` names a regular file (not a link) directly in the
    // unit's data folder whose first bytes are the data-file header's mark.
    // Any other path read from a name file is logged and never opened for
    // writing.
    static bool IsRecoverableDataFile(const CUnitCtrl& unit, int channel, const std::string& path);

    // The backup file of a channel.
    static std::string BakFilePath(const std::string& devicePath, int lineNumber, int address, int channel);
};
