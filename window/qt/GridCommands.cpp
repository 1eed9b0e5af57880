/*
 * Turns a command of the channel grid's context menu into a station operation. OnGridCommand picks
 * the handler; those that show a program or its settings first load the command cell's program
 * into m_Job, run a modal dialog over it and act on the station only once the dialog is accepted.
 * m_Job is one shared work copy, so a handler must load it before building its dialog, and
 * JobFileName and DatabasePath use whatever it holds at that moment. Folders chosen in the dialogs
 * go into the application module and preset later ones. The starts end by naming the channels the
 * station passed over.
 */
#include "GridCommands.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QWidget>

#include "ChlStatusDlg.h"
#include "JumpDlg.h"
#include "SelChlDlg.h"
#include "editors/StepPageLogic.h"
#include "editors/qt/BatchStepSheet.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/DlgBakFile.h"
#include "editors/qt/DlgExportExcel.h"
#include "editors/qt/DlgSetBak.h"
#include "editors/qt/DynStepSheet.h"
#include "editors/qt/IDialogHost.h"
#include "editors/qt/StepSheet.h"
#include "engine/LineDataDirs.h"
#include "engine/Station.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/GbkText.h"
#include "records/LogFile.h"
#include "records/ZorAppModule.h"
#include "window/AuxMgr.h"
#include "window/BatchRows.h"
#include "window/ChannelCommandIds.h"
#include "window/ChannelInfoRows.h"
#include "window/MoveRules.h"
#include "window/StartChecks.h"
#include "window/UnitLabels.h"
#include "window/VqbFileName.h"

namespace {

CLogFile& Log() { return CLogFile::Instance(); }

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

void ShowRefusal(CStartChecks::Refusal refusal)
{
    // The start's boxes have no owner.
    DialogHost().ShowMessage(nullptr, Text(CStartChecks::Text(refusal)), Text(CStartChecks::Caption(refusal)),
                             MessageIcon::Stop);
}

// The station is given a number text even when the operator left the field empty: "" becomes "0",
// while "150" stays "150".
std::string OrZero(const std::string& text) { return text.empty() ? "0" : text; }

// One box per start naming every selected channel it passed over.
void TellPassedOver(const st_UnitChlMask& running, const SGridCommandContext& context)
{
    // An empty text shows no box, so the starts can call this every time without looking at the
    // mask first.
    const std::string text = CStartChecks::PassedOverText(running, context.line);
    if (text.empty()) return;
    DialogHost().ShowMessage(nullptr, Text(text), DialogText::Load(CStartChecks::kPassedOverCaptionId),
                             MessageIcon::Information);
}

} // namespace

CGridCommands::CGridCommands(CStation& station, QWidget* parentWindow)
    : QObject(parentWindow), m_station(station), m_pParent(parentWindow)
{
}

QString CGridCommands::AnalysisProgram() { return Text(AppPaths::AppFolder() + "/ZODAV.exe"); }

// Chosen anew at each call. The active window comes first, so a box opened while another window is
// in front lies over that one; m_pParent serves only when the application has no active window,
// and it may be null, which leaves the dialog without an owner.
QWidget* CGridCommands::Parent() const
{
    if (QWidget* active = QApplication::activeWindow()) return active;
    return m_pParent;
}

// The handler runs to its end before this returns, its modal dialogs included. An id without a
// case does nothing.
void CGridCommands::OnGridCommand(int commandId, const SGridCommandContext& context)
{
    using namespace ChannelCommandId;
    switch (commandId) {
    case kStart: Start(context); break;
    case kBatchStart: BatchStart(context); break;
    case kStop: Stop(context); break;
    case kResume: Resume(context); break;
    case kJump: Jump(context); break;
    case kMove: Move(context); break;
    case kChangeProgram: ChangeProgram(context); break;
    case kCopySteps: CopySteps(context); break;
    case kChannelInfo: ChannelInfo(context); break;
    case kBackupSettings: BackupSettings(context); break;
    case kBackupNow: BackupNow(context); break;
    case kExportExcel: ExportExcel(context); break;
    case kOpenData: OpenData(context); break;
    case kAuxChannel: AuxChannel(context); break;
    default: break;
    }
}

// Replaces the work copy for the whole object, so anything left in m_Job by an earlier command is
// not to be relied on afterwards. On false the caller decides what to do: Start, BatchStart and
// ChannelInfo go on, but blank the job file name first.
bool CGridCommands::LoadProgram(const SGridCommandContext& context)
{
    return m_station.ChannelProgram(context.strLine, context.nRow, context.nCol, m_Job);
}

std::string CGridCommands::LineFolder(const SGridCommandContext& context) const
{
    return CLineDataDirs::LineFolder(context.strLine);
}

std::string CGridCommands::JobFileName() const
{
    // std::size gives the length of the field in characters, not bytes, which bounds the read of a
    // fixed-size array.
    return GbkText::FromWideField(m_Job.wszJobFile, std::size(m_Job.wszJobFile));
}

std::wstring CGridCommands::DatabasePath(const SGridCommandContext& context, const std::string& folder,
                                         const std::string& name, u8 mode) const
{
    // The name depends on the time of the call and on the job file name in m_Job, so call this
    // after the sheet has closed and the program is final. The result is UTF-8 and passes through
    // QString, which keeps non-ASCII folder names intact on the way to a wide string.
    const std::string path =
        CVqbFileName::Build(folder, name, mode, JobFileName(), LineFolder(context), Clock::LocalNow());
    return Text(path).toStdWString();
}

// ---------------------------------------------------------------- programs

void CGridCommands::Start(const SGridCommandContext& context)
{
    const bool present = LoadProgram(context);
    // Without a program of its own the cell could show the file name left by an earlier command,
    // and DatabasePath would build on it; the whole field is zeroed to prevent that.
    if (!present) std::fill(std::begin(m_Job.wszJobFile), std::end(m_Job.wszJobFile), u'\0');
    // Asked for the whole selection before the sheet opens, but judged only by CheckStart below,
    // together with the program the operator settled on.
    const bool versionOk = m_station.CheckVersion(context.strLine, context.selection);
    CStepSheet sheet(&m_Job, present, DialogText::Load(425), 1, Parent(),
                     CVqbFileName::DefaultFolder(_Module.GetBakVqbDir(), LineFolder(context)));
    // The sheet was given the address of m_Job, so the checks and the start below work on that
    // same copy. A cancelled sheet ends here with nothing started.
    if (DialogHost().RunModal(sheet) != QDialog::Accepted) return;
    const CStartChecks::Refusal refusal = CStartChecks::CheckStart(m_Job, versionOk);
    // This refusal leaves a line in the log as well as the box that every refusal gets below.
    if (refusal == CStartChecks::Refusal::CcCvOnOldUnit)
        Log().WriteLog(LOG_ERROR, "CWatchUnitView::HitNoStepCCCV: Unit Version < 6.8,NO CCCV STEP Error!");
    if (refusal != CStartChecks::Refusal::None) {
        ShowRefusal(refusal);
        return;
    }
    std::string folder;
    std::string name;
    // Returns the file mode and fills in folder and name. The folder is remembered only now, after
    // the checks, so a refused start does not change the preset of the next sheet.
    const u8 mode = sheet.GetVqbSetting(folder, name);
    _Module.SetBakVqbDir(folder);
    std::string specCap;
    sheet.GetSpecificCapacity(specCap);
    // An output of the start: the station marks here the selected channels it passed over, and
    // TellPassedOver reads it after the call.
    st_UnitChlMask running;
    m_station.Start(context.strLine, m_Job, context.selection, DatabasePath(context, folder, name, mode),
                    OrZero(specCap), &running);
    // Rows count from 0 and the log counts from 1: row 0 is written as 1.
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupStartup: Start Test(%d)!", context.nRow + 1);
    TellPassedOver(running, context);
}

void CGridCommands::BatchStart(const SGridCommandContext& context)
{
    const bool present = LoadProgram(context);
    if (!present) std::fill(std::begin(m_Job.wszJobFile), std::end(m_Job.wszJobFile), u'\0');
    // One set of batch rows is built from the line and the selection, then handed to both the
    // sheet and StartBatch. Unlike Start, this path asks for no version check and reads no
    // specific capacity.
    std::vector<st_BatchUnit> batch = CBatchRows::Build(context.line, context.selection);
    CBatchStepSheet sheet(&m_Job, present, DialogText::Load(425), 1, Parent(), batch,
                          CVqbFileName::DefaultFolder(_Module.GetBakVqbDir(), LineFolder(context)));
    if (DialogHost().RunModal(sheet) != QDialog::Accepted) return;
    const CStartChecks::Refusal refusal = CStartChecks::CheckBatchStart(m_Job);
    // A missing program ends a batch start without a box; every other refusal is shown. The order
    // of the two tests matters, as the second would also catch this case.
    if (refusal == CStartChecks::Refusal::NoProgram) return;
    if (refusal != CStartChecks::Refusal::None) {
        ShowRefusal(refusal);
        return;
    }
    std::string folder;
    std::string name;
    const u8 mode = sheet.GetVqbSetting(folder, name);
    _Module.SetBakVqbDir(folder);
    st_UnitChlMask running;
    m_station.StartBatch(context.strLine, m_Job, context.selection, batch, DatabasePath(context, folder, name, mode),
                         &running);
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupStartup: Start Test(%d)!", context.nRow + 1);
    TellPassedOver(running, context);
}

void CGridCommands::ChangeProgram(const SGridCommandContext& context)
{
    const bool present = LoadProgram(context);
    // The last argument is empty because a program change builds no database path, so there is no
    // default folder to offer.
    CStepSheet sheet(&m_Job, present, DialogText::Load(425), 1, Parent(), std::string());
    // An unusable program is treated like a cancel: the channels keep the program they have.
    if (DialogHost().RunModal(sheet) != QDialog::Accepted || !CStartChecks::ProgramUsable(m_Job)) return;
    std::string specCap;
    sheet.GetSpecificCapacity(specCap);
    m_station.ChangeProgram(context.strLine, m_Job, context.selection, OrZero(specCap));
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupDynStep: Start Test(%d)!", context.nRow + 1);
}

// Writes the mask only when the selection is accepted; after a cancel the caller's mask is as it
// was, and false tells the two apart.
bool CGridCommands::ChooseChannels(QWidget* parent, int units, st_UnitChlMask& mask)
{
    CSelChlDlg dialog(units, parent);
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return false;
    mask = dialog.Mask();
    return true;
}

void CGridCommands::CopySteps(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupStepCpy() Copy Step!");
    const bool present = LoadProgram(context);
    CUnitLabels::Rebuild(context.line);
    CDynStepSheet sheet(&m_Job, present, DialogText::Load(451), int(context.line.units.size()), 1, Parent());
    sheet.SetChannelChooser(&CGridCommands::ChooseChannels);
    if (DialogHost().RunModal(sheet) != QDialog::Accepted) return;
    // The channels come from the sheet, not from context.selection: the command cell only supplies
    // the program that is copied.
    const st_UnitChlMask targets = sheet.ChannelMask();
    if (!CStartChecks::ProgramUsable(m_Job)) return;
    // The copies write their database file where a start with the default
    // name would, never into the working folder.
    st_UnitChlMask running;
    // No specific capacity is read from this sheet, so the text is "0", the same value OrZero
    // gives for an empty field.
    m_station.Start(context.strLine, m_Job, targets, DatabasePath(context, std::string(), std::string(), 1), "0",
                    &running);
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupStepCpy: Start Test(%d)!", context.nRow + 1);
    TellPassedOver(running, context);
}

// ---------------------------------------------------------------- channels

void CGridCommands::Stop(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "Stop");
    // Acts on the whole selection at once, with no question asked here and without touching m_Job.
    m_station.Stop(context.strLine, context.selection);
}

void CGridCommands::Resume(const SGridCommandContext& context)
{
    m_station.Resume(context.strLine, context.selection);
}

void CGridCommands::Jump(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "Step Jump");
    LoadProgram(context);
    SChannelDetails details;
    // The details supply the working step to mark in the list; without them no dialog opens.
    if (!m_station.ChannelDetails(context.strLine, context.nRow, context.nCol, details)) return;
    // The address and the column count from 0 and are passed on from 1: address 4 and column 2
    // become 5 and 3.
    CJumpDlg dialog(m_Job, details.nWorkingStepID, details.byAddress + 1, context.nCol + 1, Parent());
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    // The dialog counts steps from 1 and the station from 0, so step 3 is sent as 2. The whole
    // selection jumps, although the list showed only the command cell's program.
    m_station.Jump(context.strLine, dialog.m_nStep - 1, context.selection);
}

void CGridCommands::Move(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupStepMov() Move To other Channel!");
    const bool present = LoadProgram(context);
    CUnitLabels::Rebuild(context.line);
    const int units = int(context.line.units.size());
    CDynStepSheet sheet(&m_Job, present, DialogText::Load(452), units, 1, Parent());
    sheet.SetChannelChooser(&CGridCommands::ChooseChannels);
    if (DialogHost().RunModal(sheet) != QDialog::Accepted) return;
    const st_UnitChlMask targets = sheet.ChannelMask();
    const CMoveRules::SChannel source{context.nRow, context.nCol};
    // The sheet hands back a mask, but a test moves to a single channel, so one is taken from it.
    // The result is empty when there is none; the dereferences of target further down rely on
    // Check answering NoTarget in that case.
    const std::optional<CMoveRules::SChannel> target = CMoveRules::FirstTarget(targets, units);
    switch (CMoveRules::Check(source, target)) {
    case CMoveRules::Refusal::NoTarget: return;
    case CMoveRules::Refusal::TargetIsSource:
        DialogHost().ShowMessage(Parent(), DialogText::Load(3418), DialogText::Load(133), MessageIcon::Stop);
        return;
    case CMoveRules::Refusal::None: break;
    }
    m_station.Stop(context.strLine, targets);
    SChannelDetails details;
    // The source is looked up only after the stop above and is itself stopped only when its step
    // kind calls for it. Both come before MoveTest, which copies the files of the test.
    if (m_station.ChannelDetails(context.strLine, source.nUnit, source.nChl, details) &&
        CMoveRules::SourceNeedsStop(details.byStepKind))
        m_station.Stop(context.strLine, CMoveRules::MaskOf(source));
    const CStation::EMove moved = m_station.MoveTest(context.strLine, source.nUnit, source.nChl, target->nUnit, target->nChl);
    const char* failed = nullptr;
    // Each outcome other than Done names the stage that failed, for the log only. The last three
    // share one text. The switch has no default, so a compiler can warn when a value is added to
    // EMove.
    switch (moved) {
    case CStation::EMove::Done: break;
    case CStation::EMove::StepFile: failed = "CopyStepToNewChl"; break;
    case CStation::EMove::DataFile: failed = "CopyVqaToNewChl"; break;
    case CStation::EMove::BackupFile: failed = "CopyVqaBakToNewChl"; break;
    case CStation::EMove::Status:
    case CStation::EMove::NoChannel:
    case CStation::EMove::NoLine: failed = "CopyStatusToNewChl"; break;
    }
    if (failed) Log().WriteLog(LOG_ERROR, "CWatchUnitView::OnPopupStepMov() %s Fail!", failed);
}

void CGridCommands::ChannelInfo(const SGridCommandContext& context)
{
    // Blanks the name so that the dialog does not show the file of a program loaded for another
    // cell.
    if (!LoadProgram(context)) std::fill(std::begin(m_Job.wszJobFile), std::end(m_Job.wszJobFile), u'\0');
    SChannelDetails details;
    if (!m_station.ChannelDetails(context.strLine, context.nRow, context.nCol, details)) return;
    CChannelInfoRows::SFacts facts;
    facts.job = m_Job;
    facts.nUnitNo = details.byAddress + 1;
    facts.nChlNo = context.nCol + 1;
    facts.nWorkingStep = details.nWorkingStepID;
    // Set only when the channel has a test; otherwise the cycle keeps the initial value of SFacts.
    if (details.bHasTest) facts.cycle = details.nCycleCount;
    facts.strStartTime = details.strStartTime;
    facts.strJobFile = JobFileName();
    facts.strBackupPath = details.strBackupPath;
    facts.strVersion = details.strVersion;
    CChlStatusDlg dialog(facts, Parent());
    DialogHost().RunModal(dialog);
}

void CGridCommands::BackupSettings(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupBakSetting() Set the bak setting!");
    LoadProgram(context);
    CStepPageLogic logic(m_Job, 1);
    // The logic object works on m_Job: the preset is read out of it, the dialog edits its own
    // fields, and ApplyBackup writes them back before the station receives m_Job. A cancelled
    // dialog therefore changes nothing.
    const CStepPageLogic::BackupChoice preset = logic.BackupPreset();
    CDlgSetBak dialog(Parent());
    dialog.m_strDir = preset.folder;
    dialog.m_strFileName = preset.name;
    dialog.m_bDefaultName = preset.defaultName;
    dialog.m_bTimerBak = preset.timer;
    dialog.m_strInterval = preset.interval;
    dialog.m_bFinishBak = preset.atFinish;
    dialog.m_bAddTime = preset.addTime;
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    // These values go by position, in the same order as the preset is copied above. Swapping two
    // of the same type would still compile and would mix up the settings.
    logic.ApplyBackup({dialog.m_strDir, dialog.m_strFileName, dialog.m_bDefaultName, dialog.m_bTimerBak,
                       dialog.m_strInterval, dialog.m_bFinishBak, dialog.m_bAddTime});
    m_station.SetBackupSettings(context.strLine, m_Job, context.selection);
}

void CGridCommands::BackupNow(const SGridCommandContext& context)
{
    Log().WriteLog(LOG_HIT, "CWatchUnitView::OnPopupBak() Bak file!");
    std::string folder;
    std::string name;
    bool useDefault = true;
    _Module.GetBakFileSettings(folder, name, useDefault);
    CDlgBakFile dialog(Parent());
    dialog.m_strDir = folder;
    dialog.m_strFileName = name;
    dialog.m_bDefaultName = useDefault ? 1 : 0;
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    // Saved before the copies are made, so the next dialog opens with these values however the
    // copying goes.
    _Module.SetBakFileSettings(dialog.m_strDir, dialog.m_strFileName, dialog.m_bDefaultName != 0);
    m_station.BackupCopy(context.strLine, context.selection, dialog.m_strDir, dialog.m_bDefaultName != 0,
                         dialog.m_strFileName);
}

void CGridCommands::ExportExcel(const SGridCommandContext& context)
{
    LoadProgram(context);
    CDlgExportExcel dialog(Parent());
    // The default name is switched on afresh for each export; only the folder is carried over from
    // the last one.
    dialog.m_bDefaultName = 1;
    dialog.m_strDir = _Module.GetExcelDir();
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    _Module.SetExcelDir(dialog.m_strDir);
    // Qt keeps override cursors on a stack, so this call needs its matching restore below; a
    // return added between them would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_station.Export(context.strLine, context.selection, dialog.m_bDefaultName,
                     Text(dialog.m_strDir).toStdU16String(), Text(dialog.m_strFileName).toStdU16String());
    QApplication::restoreOverrideCursor();
}

void CGridCommands::OpenData(const SGridCommandContext& context)
{
    if (context.strLine.empty()) return;
    Log().WriteLog(LOG_HIT, "OnPopupOpenData(): Open DA");
    SChannelDetails details;
    m_station.ChannelDetails(context.strLine, context.nRow, context.nCol, details);
    const QString program = AnalysisProgram();
    const QFileInfo info(program);
    // Checked before the start so that a missing or non-executable program is reported with its
    // full path, put in place of the text's %s.
    if (!info.isFile() || !info.isExecutable()) {
        DialogHost().ShowMessage(Parent(), DialogText::Load(3417).replace(QStringLiteral("%s"), program),
                                 DialogText::Load(133), MessageIcon::Stop);
        return;
    }
    // The data file is the program's only argument; no shell sees it.
    QProcess::startDetached(program, {Text(details.strDataFile)});
}

// ---------------------------------------------------------------- auxiliary

void CGridCommands::AuxChannel(const SGridCommandContext& context)
{
    const auto& units = context.line.units;
    // The row indexes the units directly below, so a negative one or one past the end stops here.
    // With 3 units, rows 0 to 2 pass. The sign is tested first because -1 cast to size_t would
    // wrap to a huge number.
    if (context.nRow < 0 || static_cast<size_t>(context.nRow) >= units.size()) return;
    // Passes on the handle of the top-level window, not of the widget itself, or 0 when there is
    // no parent. winId makes Qt create a native window if there was none yet.
    const uintptr_t window = m_pParent ? static_cast<uintptr_t>(m_pParent->window()->winId()) : 0;
    TheAuxMgr().AssignChannel(units[static_cast<size_t>(context.nRow)].byAddress, context.nCol, window);
}
