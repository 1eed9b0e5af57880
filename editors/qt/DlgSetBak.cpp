#include "DlgSetBak.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "TypingFilter.h"

namespace {

CFileChoiceDialog::Texts SetBakTexts()
{
    return {QStringLiteral("备份设置"), QStringLiteral("备份目录："),
            QStringLiteral("缺省文件名称：串口_日期_时间_单元号_通道.vqa"), QStringLiteral("_批号_单元号_通道.vqa"),
            QString(), QStringLiteral("文件名称")};
}

} // namespace

CDlgSetBak::CDlgSetBak(QWidget* parent) : CFileChoiceDialog(FileDialogRules::Dialog::SetBak, SetBakTexts(), parent)
{
    auto* group = new QGroupBox(QStringLiteral("备份方式"), this);
    auto* grid = new QGridLayout(group);
    m_addTime = new QCheckBox(QStringLiteral("如果有重名，自动在文件名后面添加备份时间。"), group);
    m_timer = new QCheckBox(QStringLiteral("定时备份，时间间隔："), group);
    m_interval = new QLineEdit(group);
    CTypingFilter::Attach(m_interval, CTypingFilter::Kind::Digits);
    m_finish = new QCheckBox(QStringLiteral("所有工步完成备份"), group);
    grid->addWidget(m_addTime, 0, 0, 1, 3);
    grid->addWidget(m_timer, 1, 0);
    grid->addWidget(m_interval, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("分钟"), group), 1, 2);
    grid->addWidget(m_finish, 2, 0, 1, 3);
    ExtraLayout()->addWidget(group, 0, 0);

    Register(kAddTimeCheck, m_addTime);
    Register(kTimerCheck, m_timer);
    Register(kIntervalBox, m_interval);
    Register(kFinishCheck, m_finish);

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
    m_interval->setEnabled(m_bTimerBak != 0);
    m_timer->setChecked(m_bTimerBak != 0);
    m_finish->setChecked(m_bFinishBak != 0);
    m_addTime->setChecked(m_bAddTime != 0);
}

void CDlgSetBak::TakeExtraControls() { m_strInterval = m_interval->text().toStdString(); }
