/*
 * Builds a page with a step grid, a start-step row and three groups of fields, and ties its
 * widgets to a logic object through control ids. The constructor creates and registers the
 * widgets, hands them with the grid to the logic's Start, and then has the list's model reload.
 * OnApply passes the same controls and grid back to the logic and returns its verdict.
 */
#include "SetDynStepPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "DialogText.h"
#include "DynStepsListCtrl.h"
#include "StepListModel.h"
#include "TypingFilter.h"

using namespace DialogText;
using D = CDynStepPageLogic;

// The prompts receive a way to look up a control, not the controls themselves. The lambda searches
// by id when it is called, so it can be handed over before BuildControls has registered anything.
CSetDynStepPage::CSetDynStepPage(st_StepJob& job, u8 programPresent, QWidget* parent)
    : QWidget(parent),
      m_logic(job, programPresent),
      m_prompts(this, [this](int id) { return Control(id); }),
      m_list(new CDynStepsListCtrl(this))
{
    setWindowTitle(Load(3405));
    // The order matters: Start is given the control map and the grid, so the widgets must be
    // registered and the grid's mode set by then.
    BuildControls();
    m_list->Init(CStepGrid::Mode::Edit);
    m_logic.Start(m_controls, m_list->Grid());
    // Start works on the grid directly and not through the model, so the view learns of changed
    // rows only by this reset.
    m_list->Model()->Reload();
}

void CSetDynStepPage::BuildControls()
{
    auto* top = new QVBoxLayout(this);
    m_list->setMinimumSize(800, 240);
    // From here on the logic reaches a widget by its id, through the map and not through a member
    // of this class.
    m_controls.Register(D::kStepList, m_list);
    // Stretch 1 gives spare height to the list; the rows below keep the height they ask for.
    top->addWidget(m_list, 1);

    auto* startRow = new QHBoxLayout;
    auto* start = new QLineEdit(this);
    start->setMaximumWidth(60);
    // The up-down buttons stay enabled, as the page leaves them; the box
    // they step is disabled, so they change nothing.
    auto* up = new QToolButton(this);
    auto* down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    startRow->addWidget(new QLabel(Load(kStartFrom), this));
    startRow->addWidget(start);
    startRow->addWidget(up);
    startRow->addWidget(down);
    startRow->addWidget(new QLabel(Load(kStartRun), this));
    startRow->addStretch(1);
    m_controls.Register(D::kStartStep, start);
    // The spin id leads to the up button; the down button is registered under no id.
    m_controls.Register(D::kStartStepSpin, up);
    top->addLayout(startRow);

    auto* groups = new QHBoxLayout;
    // Makes a check box, its value box and a unit label, and registers the first two. It returns
    // the value box so that the caller can attach a typing filter to it.
    auto addPair = [this](QGridLayout* grid, int row, int checkId, const QString& label, int valueId,
                          const QString& unit, bool hidden) {
        auto* check = new QCheckBox(label, this);
        auto* value = new QLineEdit(this);
        value->setMaximumWidth(110);
        auto* units = new QLabel(unit, this);
        m_controls.Register(checkId, check);
        m_controls.Register(valueId, value);
        // A hidden pair can still be found by id but enters no layout, so record rows 3 and 4 take
        // no space. The explicit hide is needed: a child widget outside the layouts would
        // otherwise appear in the page's top left corner.
        if (hidden) {
            check->hide();
            value->hide();
            units->hide();
            return value;
        }
        grid->addWidget(check, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(units, row, 2);
        return value;
    };
    auto* record = new QGroupBox(Load(kRecordGroup), this);
    auto* recordGrid = new QGridLayout(record);
    addPair(recordGrid, 0, D::kRecTimeCheck, Load(kRecordTime), D::kRecTime, Load(kSeconds), false);
    addPair(recordGrid, 1, D::kRecCurCheck, Load(kRecordCurrent), D::kRecCur, QStringLiteral("mA"), false);
    addPair(recordGrid, 2, D::kRecVolCheck, Load(kRecordVoltage), D::kRecVol, QStringLiteral("mV"), false);
    addPair(recordGrid, 3, D::kRecTempCheck, Load(kRecordTemperature), D::kRecTemp, QStringLiteral("℃"), true);
    addPair(recordGrid, 4, D::kRecResCheck, Load(3406), D::kRecRes, QStringLiteral("Ω"), true);
    groups->addWidget(record);

    auto* protect = new QGroupBox(Load(kProtectGroup), this);
    auto* protectGrid = new QGridLayout(protect);
    // Both voltage limits may be negative, hence the filter that accepts a sign.
    CTypingFilter::Attach(addPair(protectGrid, 0, D::kVolHighCheck, Load(kVoltageHigh), D::kVolHigh,
                                  QStringLiteral("V"), false),
                          CTypingFilter::Kind::SignedNumber);
    CTypingFilter::Attach(addPair(protectGrid, 1, D::kVolLowCheck, Load(kVoltageLow), D::kVolLow,
                                  QStringLiteral("V"), false),
                          CTypingFilter::Kind::SignedNumber);
    addPair(protectGrid, 2, D::kCurRangeCheck, Load(kCurrentRange), D::kCurRange, QStringLiteral("mA"), false);
    addPair(protectGrid, 3, D::kCurLowCheck, Load(3416), D::kCurLow, QStringLiteral("mA"), true);
    // The temperature limit box holds nothing of the program.
    auto* tempCheck = new QCheckBox(Load(3407), this);
    auto* tempValue = new QLineEdit(this);
    // This pair has no unit label and no grid row, so it is made without addPair, but it needs the
    // same hiding.
    tempCheck->hide();
    tempValue->hide();
    m_controls.Register(D::kTempHighCheck, tempCheck);
    m_controls.Register(D::kTempHigh, tempValue);
    groups->addWidget(protect);

    auto* basic = new QGroupBox(Load(kBasicGroup), this);
    auto* basicGrid = new QGridLayout(basic);
    auto* creator = new QLineEdit(basic);
    auto* batch = new QLineEdit(basic);
    auto* remark = new QPlainTextEdit(basic);
    remark->setMaximumHeight(60);
    basicGrid->addWidget(new QLabel(Load(kCreator), basic), 0, 0);
    basicGrid->addWidget(creator, 0, 1);
    basicGrid->addWidget(new QLabel(Load(kBatchNo), basic), 1, 0);
    basicGrid->addWidget(batch, 1, 1);
    basicGrid->addWidget(new QLabel(Load(kRemark), basic), 2, 0);
    basicGrid->addWidget(remark, 2, 1);
    m_controls.Register(D::kCreator, creator);
    m_controls.Register(D::kBatchNo, batch);
    m_controls.Register(D::kRemark, remark);
    // Only this group has a stretch factor, so it takes the spare width of the row.
    groups->addWidget(basic, 1);
    top->addLayout(groups);
}

// Text in an open cell editor is not yet in the grid, so it is committed first; otherwise Apply
// would work with the cell's old content. FocusBadCell follows Apply whatever the verdict.
bool CSetDynStepPage::OnApply()
{
    m_list->CommitOpenEditor();
    const bool applied = m_logic.Apply(m_controls, m_list->Grid(), m_prompts);
    m_list->FocusBadCell();
    return applied;
}
