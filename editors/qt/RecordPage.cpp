/*
 * Builds the page for file naming, batch data, recording conditions and voltage limits, and
 * exchanges it with a step program. BuildControls creates the widgets and registers them in
 * m_controls by id; BuildExchange ties those ids to fields of the job. LoadPage and SavePage run
 * that same table in opposite directions, so ids and limits are written down once. Enabled states
 * follow the check boxes, by FollowEnables after a load and by click handlers afterwards. The
 * naming choice lives in m_nNaming, outside the exchange.
 */
#include "RecordPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DialogText.h"

using namespace DialogText;

namespace {

struct Pair {
    int check;
    int value;
};
// Check boxes with the value box each one enables. The list mirrors the addPair calls in
// BuildControls; a pair missing here would not get its enabled state set after a load.
constexpr Pair kPairs[] = {
    {CRecordPage::kRecTimeCheck, CRecordPage::kRecTime}, {CRecordPage::kRecCurCheck, CRecordPage::kRecCur},
    {CRecordPage::kRecVolCheck, CRecordPage::kRecVol},   {CRecordPage::kRecTempCheck, CRecordPage::kRecTemp},
    {CRecordPage::kRecResCheck, CRecordPage::kRecRes},   {CRecordPage::kVolLowCheck, CRecordPage::kVolLow},
    {CRecordPage::kVolHighCheck, CRecordPage::kVolHigh},
};

} // namespace

CRecordPage::CRecordPage(st_StepJob& job, u8 programPresent, QWidget* parent)
    : QWidget(parent), m_job(job), m_prompts(this, [this](int id) { return Control(id); })
{
    setWindowTitle(Load(3408));
    // Must come before LoadPage, which needs the radio buttons and the registered controls.
    BuildControls();
    // Without a program the job gets starting values: recording by time, with an interval of 5,
    // and the other conditions and limits off. This writes to the caller's job at once, before any
    // save, and also clears the current-limit flags, which have no controls here.
    if (!programPresent) {
        m_job.bRecTimeOn = 1;
        m_job.nRecTime = 5;
        m_job.bRecCurOn = m_job.bRecVolOn = m_job.bRecTempOn = m_job.bRecResOn = 0;
        m_job.bVolLowOn = m_job.bVolHighOn = m_job.bCurLowOn = m_job.bCurRangeOn = 0;
    }
    LoadPage();
}

// The table holds pointers into m_job, so the job must outlive its use. It is built anew for each
// load or save and keeps no page state itself.
CPageExchange CRecordPage::BuildExchange()
{
    st_StepJob& j = m_job;
    CPageExchange x;
    x.AddText(kBatchNo, j.szBatchNo, sizeof(j.szBatchNo), 20);
    x.AddText(kRemark, j.szRemark, sizeof(j.szRemark), 100);
    x.AddCheck(kRecTimeCheck, &j.bRecTimeOn);
    x.AddInteger(kRecTime, &j.nRecTime, 0, 10000);
    x.AddCheck(kRecCurCheck, &j.bRecCurOn);
    x.AddFloat(kRecCur, &j.fRecCur, 0, 1200);
    x.AddCheck(kRecVolCheck, &j.bRecVolOn);
    x.AddFloat(kRecVol, &j.fRecVol, 0, 1200);
    x.AddCheck(kRecTempCheck, &j.bRecTempOn);
    x.AddFloat(kRecTemp, &j.fRecTemp, 0, 80);
    x.AddCheck(kRecResCheck, &j.bRecResOn);
    x.AddCheck(kVolLowCheck, &j.bVolLowOn);
    x.AddFloat(kVolLow, &j.fVolLow, 0, 30000);
    x.AddCheck(kVolHighCheck, &j.bVolHighOn);
    x.AddFloat(kVolHigh, &j.fVolHigh, 0, 30000);
    // The current limits have no controls on this page: they read as empty
    // and are left out, so the program keeps them.
    return x;
}

void CRecordPage::LoadPage()
{
    (m_nNaming == 0 ? m_default : m_custom)->setChecked(true);
    BuildExchange().Load(m_controls);
    // Comes after the load because it reads the check boxes that the load has just set.
    FollowEnables();
}

bool CRecordPage::SavePage()
{
    // The naming choice is taken before the exchange runs, so it is stored even when a field is
    // then refused; -1 means neither button is checked.
    m_nNaming = m_custom->isChecked() ? 1 : m_default->isChecked() ? 0 : -1;
    const CPageExchange::Result result = BuildExchange().Save(m_controls);
    CPageExchange::Report(result, m_prompts, false);
    // False tells the caller that a field was refused; the operator has been given the report by
    // then.
    return result.Ok();
}

void CRecordPage::FollowEnables()
{
    m_controls.SetEnabled(kNameBox, m_custom->isChecked());
    // Checks set in code emit no clicked signal, so the click handlers cannot do this after a
    // load.
    for (const Pair& pair : kPairs) m_controls.SetEnabled(pair.value, m_controls.IsChecked(pair.check));
}

void CRecordPage::BuildControls()
{
    auto* top = new QGridLayout(this);

    auto* naming = new QGroupBox(Load(3409), this);
    auto* namingGrid = new QGridLayout(naming);
    // Both radio buttons have the group box as parent, which makes them exclude each other.
    m_default = new QRadioButton(Load(3411), naming);
    m_custom = new QRadioButton(Load(3413), naming);
    auto* name = new QLineEdit(naming);
    namingGrid->addWidget(m_default, 0, 0);
    namingGrid->addWidget(new QLabel(Load(3412), naming), 0, 1, 1, 2);
    namingGrid->addWidget(m_custom, 1, 0);
    namingGrid->addWidget(name, 1, 1);
    namingGrid->addWidget(new QLabel(Load(3414), naming), 1, 2);
    m_controls.Register(kDefaultName, m_default);
    m_controls.Register(kCustomName, m_custom);
    m_controls.Register(kNameBox, name);
    connect(m_default, &QRadioButton::clicked, this, [this] { m_controls.SetEnabled(kNameBox, false); });
    connect(m_custom, &QRadioButton::clicked, this, [this] { m_controls.SetEnabled(kNameBox, true); });
    top->addWidget(naming, 0, 0, 1, 2);

    auto* basic = new QGroupBox(Load(kBasicGroup), this);
    auto* basicGrid = new QGridLayout(basic);
    auto* batch = new QLineEdit(basic);
    auto* remark = new QPlainTextEdit(basic);
    remark->setMaximumHeight(60);
    // The qualifier is needed: inside this class plain kBatchNo is the page's control id, as in
    // the Register call below, and Load would look up the wrong text.
    basicGrid->addWidget(new QLabel(Load(DialogText::kBatchNo), basic), 0, 0);
    basicGrid->addWidget(batch, 0, 1);
    basicGrid->addWidget(new QLabel(Load(3415), basic), 1, 0);
    basicGrid->addWidget(remark, 1, 1);
    m_controls.Register(kBatchNo, batch);
    m_controls.Register(kRemark, remark);
    top->addWidget(basic, 1, 0, 1, 2);

    // Builds one row of check box, value box and unit. The widgets start as children of the page,
    // and adding them to the grid moves them to the group box that owns it.
    auto addPair = [this](QGridLayout* grid, int row, int checkId, const QString& label, int valueId,
                          const QString& unit) {
        auto* check = new QCheckBox(label, this);
        auto* value = new QLineEdit(this);
        value->setMaximumWidth(110);
        grid->addWidget(check, row, 0);
        grid->addWidget(value, row, 1);
        grid->addWidget(new QLabel(unit, this), row, 2);
        m_controls.Register(checkId, check);
        m_controls.Register(valueId, value);
        // valueId is captured by value because the handler runs long after this call has returned.
        connect(check, &QCheckBox::clicked, this,
                [this, valueId](bool checked) { m_controls.SetEnabled(valueId, checked); });
    };
    auto* record = new QGroupBox(Load(3410), this);
    auto* recordGrid = new QGridLayout(record);
    addPair(recordGrid, 0, kRecTimeCheck, Load(kRecordTime), kRecTime, Load(kSeconds));
    addPair(recordGrid, 1, kRecCurCheck, Load(kRecordCurrent), kRecCur, QStringLiteral("mA"));
    addPair(recordGrid, 2, kRecVolCheck, Load(kRecordVoltage), kRecVol, QStringLiteral("mV"));
    addPair(recordGrid, 3, kRecTempCheck, Load(kRecordTemperature), kRecTemp, QStringLiteral("C"));
    addPair(recordGrid, 4, kRecResCheck, Load(3406), kRecRes, QStringLiteral("Om"));
    top->addWidget(record, 2, 0);

    auto* protect = new QGroupBox(Load(kProtectGroup), this);
    auto* protectGrid = new QGridLayout(protect);
    addPair(protectGrid, 0, kVolLowCheck, Load(kVoltageLow), kVolLow, QStringLiteral("V"));
    addPair(protectGrid, 1, kVolHighCheck, Load(kVoltageHigh), kVolHigh, QStringLiteral("V"));
    // The empty third row takes the spare height, so the two limit rows stay at the top beside the
    // taller record group.
    protectGrid->setRowStretch(2, 1);
    top->addWidget(protect, 2, 1);
}
