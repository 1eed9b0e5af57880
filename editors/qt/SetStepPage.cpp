/*
 * Shows a step program for editing and acts as the control interface of its logic object: the
 * logic names a control by id, and GetText, SetText and their siblings turn that into calls on the
 * Qt widget registered in m_controls. Applying, clearing, saving and loading first commit the open
 * cell editor, then pass the page and the grid to the logic. Clearing and loading also reset the
 * list's model. Backup choices go on to the logic, while the database-file choice stays in this
 * page until GetVqbSetting fetches it.
 */
#include "SetStepPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "DialogText.h"
#include "DlgSetBak.h"
#include "DlgSetVqb.h"
#include "IDialogHost.h"
#include "StepListModel.h"
#include "StepsListCtrl.h"
#include "TypingFilter.h"
#include "records/AppPaths.h"
#include "records/NumberText.h"

using namespace DialogText;
using P = CStepPageLogic;

// Members are initialized in the order the header declares them, so m_prompts is built before
// m_controls exists. Its lambda may therefore only be stored at this point; a lookup during
// initialization would touch a map that is not yet constructed.
CSetStepPage::CSetStepPage(st_StepJob& job, u8 programPresent, std::string vqbBaseFolder, QWidget* parent,
                           CStepPageLogic::Variant variant)
    : QWidget(parent),
      m_logic(job, programPresent, variant),
      m_prompts(this, [this](int id) { return Control(id); }),
      m_list(new CStepsListCtrl(this)),
      m_vqbBaseFolder(std::move(vqbBaseFolder))
{
    setWindowTitle(Load(kStepPageTitle));
    // Must come before Start, which reaches the controls by id through this page: a setter called
    // for an unregistered id does nothing and reports nothing.
    BuildControls();
    m_list->Init(CStepGrid::Mode::Edit);
    m_logic.Start(*this, m_list->Grid());
    // Start fills its data past the model, so the view has to be told to fetch the rows again.
    m_list->Model()->Reload();
    m_vqbDefaultName = 1;
}

// Chooses the typing filter by the id of the value box. An id that is not listed, such as
// kRecTemp, leaves its box without a filter.
void CSetStepPage::AttachNumberFilter(int valueId, QWidget* box)
{
    // The number boxes take no sign: integers take digits, reals one point too.
    switch (valueId) {
    case P::kRecTime:
    case P::kProtectDelay: CTypingFilter::Attach(box, CTypingFilter::Kind::Digits); break;
    case P::kRecCur:
    case P::kRecVol:
    case P::kCurRange: CTypingFilter::Attach(box, CTypingFilter::Kind::UnsignedReal); break;
    default: break; // the voltage limits take a sign
    }
}

// Enters the widget for lookup by id and derives its object name from it: id 12 gives "id12".
// Registering an id twice replaces the earlier entry. The map does not own the widgets; their Qt
// parents delete them.
void CSetStepPage::Register(int id, QWidget* widget)
{
    m_controls[id] = widget;
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

// Returns null for an unknown id. The accessors below rely on this, since qobject_cast of null is
// null again.
QWidget* CSetStepPage::Control(int controlId) const
{
    const auto it = m_controls.find(controlId);
    return it == m_controls.end() ? nullptr : it->second;
}

void CSetStepPage::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    m_list->setMinimumSize(800, 260);
    Register(P::kStepList, m_list);
    top->addWidget(m_list, 1);

    // "从第 [n] 开始执行" with its up-down buttons.
    auto* startRow = new QHBoxLayout;
    auto* start = new QLineEdit(this);
    start->setMaximumWidth(60);
    CTypingFilter::Attach(start, CTypingFilter::Kind::Digits);
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    // Text that yields no number counts as 1, so up then gives 2 and down gives 1. The result is
    // held to 1..64: up from 64 stays at 64, and a typed 90 becomes 64 with either button.
    auto step = [start](int by) {
        const auto value = NumberText::ParseDialogInt(start->text().toStdString()).value_or(1);
        start->setText(QString::number(std::clamp(value + by, 1, 64)));
    };
    connect(up, &QToolButton::clicked, this, [step] { step(1); });
    connect(down, &QToolButton::clicked, this, [step] { step(-1); });
    startRow->addWidget(new QLabel(Load(kStartFrom), this));
    startRow->addWidget(start);
    startRow->addWidget(up);
    startRow->addWidget(down);
    startRow->addWidget(new QLabel(Load(kStartRun), this));
    startRow->addStretch(1);
    Register(P::kStartStep, start);
    Register(P::kStartStepSpin, up);
    top->addLayout(startRow);

    auto* groups = new QHBoxLayout;
    // Adds one check box with its value box and unit. Unlike a plain layout helper it also
    // attaches the number filter and the click handler, and it does both for hidden pairs too.
    auto addPair = [this](QGridLayout* grid, int row, int checkId, const QString& label, int valueId,
                          const QString& unit) {
        // The logic decides by the check box's id whether a pair is shown, so the calls below need
        // no flag for it.
        const bool hidden = P::IsHiddenPair(checkId);
        auto* check = new QCheckBox(label, this);
        auto* value = new QLineEdit(this);
        value->setMaximumWidth(110);
        auto* units = new QLabel(unit, this);
        AttachNumberFilter(valueId, value);
        Register(checkId, check);
        Register(valueId, value);
        if (hidden) {
            // Kept so that the program's fields behind them pass through unchanged.
            check->hide();
            value->hide();
            units->hide();
        } else {
            grid->addWidget(check, row, 0);
            grid->addWidget(value, row, 1);
            grid->addWidget(units, row, 2);
        }
        // The clicked signal comes from the operator's action and not from setChecked. The logic
        // can therefore set check boxes through SetChecked without being called back here.
        connect(check, &QCheckBox::clicked, this, [this, checkId] { m_logic.OnCheckClicked(checkId, *this, m_prompts); });
    };

    auto* record = new QGroupBox(Load(kRecordGroup), this);
    auto* recordGrid = new QGridLayout(record);
    addPair(recordGrid, 0, P::kRecTimeCheck, Load(kRecordTime), P::kRecTime, Load(kSeconds));
    addPair(recordGrid, 1, P::kRecCurCheck, Load(kRecordCurrent), P::kRecCur, QStringLiteral("mA"));
    addPair(recordGrid, 2, P::kRecVolCheck, Load(kRecordVoltage), P::kRecVol, QStringLiteral("mV"));
    addPair(recordGrid, 3, P::kRecTempCheck, Load(kRecordTemperature), P::kRecTemp, QStringLiteral("℃"));
    groups->addWidget(record);

    auto* protect = new QGroupBox(Load(kProtectGroup), this);
    auto* protectGrid = new QGridLayout(protect);
    addPair(protectGrid, 0, P::kVolHighCheck, Load(kVoltageHigh), P::kVolHigh, QStringLiteral("V"));
    addPair(protectGrid, 1, P::kVolLowCheck, Load(kVoltageLow), P::kVolLow, QStringLiteral("V"));
    addPair(protectGrid, 2, P::kCurRangeCheck, Load(kCurrentRange), P::kCurRange, QStringLiteral("mA"));
    addPair(protectGrid, 3, P::kCurLowCheck, QString(), P::kCurLow, QStringLiteral("mA"));
    addPair(protectGrid, 4, P::kProtectDelayCheck, Load(kProtectDelay), P::kProtectDelay, Load(kSeconds));
    groups->addWidget(protect);

    auto* basic = new QGroupBox(Load(kBasicGroup), this);
    auto* basicGrid = new QGridLayout(basic);
    auto* creator = new QLineEdit(basic);
    auto* batch = new QLineEdit(basic);
    auto* remark = new QPlainTextEdit(basic);
    remark->setMaximumHeight(60);
    auto* capacity = new QLineEdit(basic);
    // The maximum lengths are constants of the logic class; change them there and not in this
    // page.
    CTypingFilter::Attach(creator, CTypingFilter::Kind::LimitedText, P::kCreatorMax);
    CTypingFilter::Attach(batch, CTypingFilter::Kind::LimitedText, P::kBatchNoMax);
    CTypingFilter::Attach(remark, CTypingFilter::Kind::LimitedText, P::kRemarkMax);
    CTypingFilter::Attach(capacity, CTypingFilter::Kind::UnsignedDecimal, P::kSpecificCapacityMax);
    basicGrid->addWidget(new QLabel(Load(kCreator), basic), 0, 0);
    basicGrid->addWidget(creator, 0, 1);
    if (m_logic.GetVariant() == P::Variant::Batch) {
        // Each channel of a batch gets its batch number and remark in the
        // batch list; the page has no specific capacity.
        batch->hide();
        remark->hide();
        capacity->hide();
    } else {
        basicGrid->addWidget(new QLabel(Load(kBatchNo), basic), 1, 0);
        basicGrid->addWidget(batch, 1, 1);
        basicGrid->addWidget(new QLabel(Load(kSpecificCapacity), basic), 2, 0);
        basicGrid->addWidget(capacity, 2, 1);
        basicGrid->addWidget(new QLabel(QStringLiteral("mg"), basic), 2, 2);
        basicGrid->addWidget(new QLabel(Load(kRemark), basic), 3, 0);
        // The remark spans columns 1 and 2, because the capacity row above uses column 2 for its
        // unit.
        basicGrid->addWidget(remark, 3, 1, 1, 2);
    }
    // Registered in both variants, so in the batch variant the hidden boxes still answer the
    // logic's reads and writes by id.
    Register(P::kCreator, creator);
    Register(P::kBatchNo, batch);
    Register(P::kRemark, remark);
    Register(P::kSpecificCapacity, capacity);
    auto* bak = new QPushButton(Load(kBackupSettingsButton), basic);
    auto* vqb = new QPushButton(Load(kVqbButton), basic);
    // Row 4 serves both variants; in the batch variant rows 1 to 3 are empty and take up no widget
    // space.
    basicGrid->addWidget(bak, 4, 0);
    basicGrid->addWidget(vqb, 4, 1);
    Register(P::kBakButton, bak);
    Register(P::kVqbButton, vqb);
    connect(bak, &QPushButton::clicked, this, &CSetStepPage::OnBakSetting);
    connect(vqb, &QPushButton::clicked, this, &CSetStepPage::OnVqbSet);
    groups->addWidget(basic, 1);
    top->addLayout(groups);
}

// Handles single-line and multi-line boxes. Another kind of control or an unknown id gives an
// empty string, which the caller cannot tell from an empty box.
std::string CSetStepPage::GetText(int controlId) const
{
    QWidget* widget = Control(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) return line->text().toStdString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return CTypingFilter::StoredText(plain).toStdString();
    return {};
}

// The multi-line box gets bare line feeds: "a\r\nb" is entered as the two lines "a" and "b". Ids
// without a text box are ignored.
void CSetStepPage::SetText(int controlId, const std::string& text)
{
    QWidget* widget = Control(controlId);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) line->setText(QString::fromStdString(text));
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        plain->setPlainText(QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// A missing control, or one that is not a check box, counts as unchecked.
bool CSetStepPage::IsChecked(int controlId) const
{
    auto* check = qobject_cast<QCheckBox*>(Control(controlId));
    return check && check->isChecked();
}

void CSetStepPage::SetChecked(int controlId, bool checked)
{
    if (auto* check = qobject_cast<QCheckBox*>(Control(controlId))) check->setChecked(checked);
}

// Works for each registered widget, including the list and the two buttons, and not just for text
// and check boxes.
void CSetStepPage::SetEnabled(int controlId, bool enabled)
{
    if (QWidget* widget = Control(controlId)) widget->setEnabled(enabled);
}

// Commits the open editor first, because its text reaches the grid only then. The logic reads the
// other fields through this page. The bad cell is focused after Apply, and the logic's verdict is
// returned unchanged.
bool CSetStepPage::OnApply()
{
    m_list->CommitOpenEditor();
    const bool applied = m_logic.Apply(*this, m_list->Grid(), m_prompts);
    m_list->FocusBadCell();
    return applied;
}

// Committing first ends the edit while its row still exists; afterwards the model is reset because
// the logic changes the grid directly.
void CSetStepPage::ClearSteps()
{
    m_list->CommitOpenEditor();
    m_logic.ClearSteps(*this, m_list->Grid());
    m_list->Model()->Reload();
}

// Returns kCancelled when no file name is chosen, and then leaves an open cell editor alone.
// Otherwise the edit is committed, so the file gets the text the operator sees, and the logic's
// result code is passed on.
int CSetStepPage::SaveStepsFile()
{
    const QString path = DialogHost().SaveFileName(this, QString::fromStdString(AppPaths::AppFolder()),
                                                   QStringLiteral("HalvikStep01.job"));
    if (path.isEmpty()) return P::kCancelled;
    m_list->CommitOpenEditor();
    const int result = m_logic.SaveStepsFile(path.toStdString(), *this, m_list->Grid(), m_prompts);
    m_list->FocusBadCell();
    return result;
}

int CSetStepPage::LoadStepsFile()
{
    const QString path = DialogHost().OpenFileName(this, QString::fromStdString(AppPaths::AppFolder()));
    if (path.isEmpty()) return P::kCancelled;
    m_list->CommitOpenEditor();
    const int result = m_logic.LoadStepsFile(path.toStdString(), *this, m_list->Grid());
    // The reset does not depend on the result, so the view follows the grid whatever the load did
    // to it.
    m_list->Model()->Reload();
    return result;
}

void CSetStepPage::OnBakSetting()
{
    const CStepPageLogic::BackupChoice preset = m_logic.BackupPreset();
    // The sheet's window is the parent, which makes the dialog modal over the whole sheet and not
    // just this page.
    CDlgSetBak dialog(window());
    dialog.m_strDir = preset.folder;
    dialog.m_strFileName = preset.name;
    dialog.m_bDefaultName = preset.defaultName;
    dialog.m_bTimerBak = preset.timer;
    dialog.m_strInterval = preset.interval;
    dialog.m_bFinishBak = preset.atFinish;
    dialog.m_bAddTime = preset.addTime;
    // The dialog works on copies of the preset, so leaving here on a cancel keeps the logic's
    // backup choice as it was.
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    // The values are matched by position. Folder and name are both strings and several others are
    // flags, so a changed field order could mix them up without a compile error.
    m_logic.ApplyBackup({dialog.m_strDir, dialog.m_strFileName, dialog.m_bDefaultName, dialog.m_bTimerBak,
                         dialog.m_strInterval, dialog.m_bFinishBak, dialog.m_bAddTime});
}

// The dialog starts from the base folder each time, not from the last choice. Cancelling also
// drops an earlier choice: folder and name become empty and the naming mode returns to 1.
void CSetStepPage::OnVqbSet()
{
    CDlgSetVqb dialog(window());
    dialog.m_strDir = m_vqbBaseFolder;
    if (DialogHost().RunModal(dialog) == QDialog::Accepted) {
        m_vqbFolder = dialog.m_strDir;
        m_vqbFileName = dialog.m_strFileName;
        m_vqbDefaultName = dialog.m_bDefaultName;
    } else {
        m_vqbFolder.clear();
        m_vqbFileName.clear();
        m_vqbDefaultName = 1;
    }
}

// Overwrites both arguments. Until a dialog has been accepted they come back empty with mode 1;
// the base folder is not filled in for them.
u8 CSetStepPage::GetVqbSetting(std::string& folder, std::string& name) const
{
    folder = m_vqbFolder;
    name = m_vqbFileName;
    return m_vqbDefaultName;
}
