#pragma once
#include <string>

#include "IExchangeControls.h"
#include "IPromptSink.h"
#include "PageExchange.h"
#include "StepGrid.h"
#include "records/StepJob.h"

// The settings page of the step program sheet without its window: the
// exchange table of its controls, the defaults of a new program, which value
// boxes are enabled, the check-box clicks, the OK decision, clearing, and
// saving and loading step-program files. It edits the caller's program in
// place.
class CStepPageLogic {
public:
    // Control ids of the page.
    enum : int {
        kStepList = 1002,
        kBatchNo = 1008,
        kRemark = 1009,
        kRecTimeCheck = 1010,
        kRecCurCheck = 1011,
        kRecVolCheck = 1012,
        kRecTempCheck = 1013,
        kRecResCheck = 1014,
        kRecTime = 1015,
        kRecCur = 1016,
        kRecVol = 1017,
        kRecTemp = 1018,
        kVolLowCheck = 1020,
        kVolHighCheck = 1021,
        kCurRangeCheck = 1022,
        kCurLowCheck = 1023,
        kVolHigh = 1024,
        kProtectDelayCheck = 1025,
        kStartStep = 1027,
        kCreator = 1030,
        kStartStepSpin = 1031,
        kCurRange = 1047,
        kCurLow = 1048,
        kVolLow = 1049,
        kProtectDelay = 1050,
        kSpecificCapacity = 1051,
        kBakButton = 1067,
        kVqbButton = 1068,
    };
    // Typing limits of the text boxes, one below their field widths.
    static constexpr int kCreatorMax = 14;
    static constexpr int kBatchNoMax = 19;
    static constexpr int kRemarkMax = 99;
    static constexpr int kSpecificCapacityMax = 8;

    // The sheet's results of a file operation.
    static constexpr int kDone = 1;
    static constexpr int kFailed = -1;
    static constexpr int kCancelled = -2;

    // The batch page has no specific-capacity box and tighter bounds on the
    // protection limits and the delay.
    enum class Variant { Normal, Batch };

    CStepPageLogic(st_StepJob& job, u8 programPresent, Variant variant = Variant::Normal);
    Variant GetVariant() const { return m_variant; }

    st_StepJob& Job() { return m_job; }
    std::string& SpecificCapacity() { return m_specificCapacity; }

    // The page's start: defaults for a new program, load, enabling, the list.
    void Start(IExchangeControls& controls, CStepGrid& grid);
    void Load(IExchangeControls& controls);
    CPageExchange::Result Save(IExchangeControls& controls);
    // Enables each value box whose enable byte is on.
    void EnableEdits(IExchangeControls& controls) const;

    // The value box a check box enables; 0 for other ids.
    static int ValueBoxOf(int checkId);
    // The record and protection pairs the page does not show (temperature
    // interval, lower current limit). Their fields, like the batch page's
    // batch number and remark, pass through a save unchanged: a value out of
    // range in a box the operator cannot see must not block OK.
    static bool IsHiddenPair(int checkId);
    // A click on a record or protection check box.
    void OnCheckClicked(int checkId, IExchangeControls& controls, IPromptSink& prompts);

    // OK: stores the controls and the steps; false keeps the sheet open.
    bool Apply(IExchangeControls& controls, CStepGrid& grid, IPromptSink& prompts);
    // An empty program with record by time every 5 s and a single End row.
    void ClearSteps(IExchangeControls& controls, CStepGrid& grid);

    // Stores the page into the program and writes it to `path`.
    int SaveStepsFile(const std::string& path, IExchangeControls& controls, CStepGrid& grid, IPromptSink& prompts);
    // Reads `path` into the program and shows it; a refused file changes nothing.
    int LoadStepsFile(const std::string& path, IExchangeControls& controls, CStepGrid& grid);

    // The backup settings as the backup dialog takes and gives them.
    struct BackupChoice {
        std::string folder;
        std::string name;
        u8 defaultName = 1;
        u8 timer = 0;
        std::string interval;
        u8 atFinish = 1;
        u8 addTime = 0;
    };
    BackupChoice BackupPreset() const;
    // An interval that reads as 0 or as no number becomes 30 minutes.
    void ApplyBackup(const BackupChoice& choice);

private:
    enum class Direction { Load, Save };
    // Loading fills every box; saving reads only the boxes the page shows.
    CPageExchange BuildExchange(Direction direction);

    st_StepJob& m_job;
    u8 m_programPresent;
    Variant m_variant;
    std::string m_specificCapacity;
};
