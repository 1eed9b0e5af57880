/*
 * Extends the common folder-and-name dialog with a group of backup-mode controls. The public
 * members carry the settings: the caller fills them before the first show, and InitExtraControls
 * copies them to the controls. Clicks then update the flags, and TakeExtraControls fetches the
 * interval text once OK has passed the checks.
 */
#include "DlgSetBak.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "DialogText.h"
#include "TypingFilter.h"

using namespace DialogText;

namespace {

CFileChoiceDialog::Texts SetBakTexts()
{
    // The empty fifth text is the note, so the frame adds no note label; the time text labels a
    // check box here instead.
    return {Load(kBackupSettingsTitle), Load(kBackupFolder), Load(kDefaultVqaName), Load(kVqaNameSuffix), QString(),
            Load(kFileNameGroup)};
}

} // namespace

CDlgSetBak::CDlgSetBak(QWidget* parent) : CFileChoiceDialog(FileDialogRules::Dialog::SetBak, SetBakTexts(), parent)
{
    auto* group = new QGroupBox(Load(kBackupModeGroup), this);
    auto* grid = new QGridLayout(group);
    m_addTime = new QCheckBox(Load(kAddTimeNote), group);
    m_timer = new QCheckBox(Load(kTimedBackup), group);
    m_interval = new QLineEdit(group);
    CTypingFilter::Attach(m_interval, CTypingFilter::Kind::Digits);
    m_finish = new QCheckBox(Load(kBackupWhenDone), group);
    grid->addWidget(m_addTime, 0, 0, 1, 3);
    grid->addWidget(m_timer, 1, 0);
    grid->addWidget(m_interval, 1, 1);
    grid->addWidget(new QLabel(Load(kMinutes), group), 1, 2);
    grid->addWidget(m_finish, 2, 0, 1, 3);
    ExtraLayout()->addWidget(group, 0, 0);

    Register(kAddTimeCheck, m_addTime);
    Register(kTimerCheck, m_timer);
    Register(kIntervalBox, m_interval);
    Register(kFinishCheck, m_finish);

    // The flags follow the clicks at once, so they keep the new state even when the dialog is then
    // cancelled.
    connect(m_timer, &QCheckBox::clicked, this, [this](bool on) {
        m_bTimerBak = on ? 1 : 0;
        m_interval->setEnabled(on);
        m_strInterval = m_interval->text().toStdString();
    });
    connect(m_finish, &QCheckBox::clicked, this, [this](bool on) { m_bFinishBak = on ? 1 : 0; });
    connect(m_addTime, &QCheckBox::clicked, this, [this](bool on) { m_bAddTime = on ? 1 : 0; });
}

void CDlgSetBak::InitExtraControls()
{
    m_interval->setText(QString::fromStdString(m_strInterval));
    // setChecked emits no clicked signal, so the box's enabled state has to be set here.
    m_interval->setEnabled(m_bTimerBak != 0);
    m_timer->setChecked(m_bTimerBak != 0);
    m_finish->setChecked(m_bFinishBak != 0);
    m_addTime->setChecked(m_bAddTime != 0);
}

void CDlgSetBak::TakeExtraControls() { m_strInterval = m_interval->text().toStdString(); }
