/*
 * Gives tests a line of real CUnitCtrl objects whose outside contacts are replaced by journals and
 * a manual clock. SetUp installs the clock, the application folder and the backup operations, all
 * global, and TearDown takes them back. AddUnit builds a unit on the line folder that SetUp found,
 * so it can be called only after SetUp. What an operation on the list causes can then be compared
 * as plain strings such as "u1.3:8".
 */
#pragma once
// Units of one line (COM3) with full unit control, their channels recording
// into a journal: which channel got which event, which backup operation, and
// a step file the test hands in for the read-back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/IChannelBackupOps.h"
#include "engine/LineDataDirs.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitsCtrl.h"
#include "engine/UnitSeg.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/StepRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

namespace unitlist {

inline std::string ChannelName(const CChannel& chl)
{
    return "u" + std::to_string(chl.GetUnit() + 1) + "." + std::to_string(chl.GetChl() + 1);
}

// Events by channel, "u<address+1>.<channel+1>:<code>".
class CJournalRecorder : public CFakeRecorder {
public:
    void AppendEvent(CChannel& chl, const st_VqaData& r) override
    {
        // The event code travels in nStepTime of the record, so that field is what gets
        // journalled.
        journal.push_back(ChannelName(chl) + ":" + std::to_string(r.nStepTime));
        CFakeRecorder::AppendEvent(chl, r);
    }
    bool ReadStepFile(CChannel&, CStepList& steps, st_Protect& protect, st_Record& record, st_Start& start) override
    {
        // All four parts are handed out even when stepFileSound is false, so a test can offer a
        // damaged file that still has content.
        steps = stepFile;
        protect = stepProtect;
        record = stepRecord;
        start = stepStart;
        return stepFileSound;
    }

    std::vector<std::string> journal;
    // What ReadStepFile hands back.
    CStepList stepFile;
    st_Protect stepProtect;
    st_Record stepRecord;
    st_Start stepStart;
    bool stepFileSound = true;
};

// Backup operations by channel: "bak u1.1", "xls u1.1", "copy u1.1".
class CJournalBackupOps : public IChannelBackupOps {
public:
    void SetBakSetting(CChannel& chl, const st_Start& settings) override
    {
        journal.push_back("bak " + ChannelName(chl));
        last = settings;
    }
    void ExportExcel(CChannel& chl, const st_Start& block) override
    {
        journal.push_back("xls " + ChannelName(chl));
        last = block;
    }
    void BakFile(CChannel& chl, const std::string& folder, bool defaultName, const std::string& name) override
    {
        journal.push_back("copy " + ChannelName(chl) + " " + folder + " " + std::to_string(defaultName) + " " + name);
    }
    std::vector<std::string> journal;
    st_Start last;
};

class UnitListFixture : public testing::Test {
protected:
    // A derived SetUp must call this one first: units need lineFolder, and a backup call needs the
    // operations in place.
    void SetUp() override
    {
        Clock::Install(&clock);
        AppPaths::SetAppFolder(dir.Path());
        ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM3"));
        lineFolder = CLineDataDirs::LineFolder("COM3");
        CUnitCtrl::SetBackupOps(&backup);
    }
    void TearDown() override
    {
        // The backup pointer is static in CUnitCtrl and the clock is global, so both would outlast
        // the members they point to.
        CUnitCtrl::SetBackupOps(nullptr);
        AppPaths::SetAppFolder(savedApp);
        Clock::Install(nullptr);
    }

    // A unit at `address`: firmware above 255 is a detail version.
    CUnitCtrl& AddUnit(u8 address, u32 firmware = 104, u32 curRange = 1000)
    {
        st_UnitQueryInfo info;
        info.byAddress = address;
        info.nCurRange = curRange;
        info.nVoltRange = 5;
        if (firmware > 255) {
            info.byLayout = 25;
            info.nDetailVersion = firmware;
        } else {
            info.byLayout = 15;
            info.byVersion = u8(firmware);
        }
        // The unit keeps the address of now and of the recorder, so tests can change or inspect
        // them after the unit is built.
        auto unit = std::make_unique<CUnitCtrl>(3, info, lineFolder, &now);
        unit->SetRecorder(&recorder);
        // The reference stays valid when m_Units grows, since only the owning pointers move; it
        // ends when the list is cleared.
        CUnitCtrl& ref = *unit;
        list.m_Units.push_back(std::move(unit));
        return ref;
    }

    CManualClock clock{UtcTime(2024, 3, 5, 14, 7, 9)};
    TempDir dir;
    // Initialised when the fixture is constructed, before SetUp changes the folder.
    std::string savedApp = AppPaths::AppFolder();
    std::string lineFolder;
    // The same moment as the clock above, 2024-03-05 14:07:09 UTC in seconds; keep the two in
    // step.
    u64 now = 1709647629;
    CJournalRecorder recorder;
    CJournalBackupOps backup;
    // Declared last so that it is destroyed first: the units go before the recorder and the time
    // they point to.
    CUnitsCtrl<CUnitSeg> list;
};

} // namespace unitlist
