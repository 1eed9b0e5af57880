/*
 * Offers a fixed list of search limits and writes the chosen one through the caller's pointer on
 * OK. The constructor selects the entry that matches the current value, and accept converts the
 * selected index back to a value. SearchLimitChoice does both conversions, so the list must keep
 * its order.
 */
#include "SetMaxCountDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "editors/qt/DialogText.h"
#include "window/SearchLimitChoice.h"

namespace {
enum : u32 { kIdsTitle = 3300, kIdsLabel = 3301 };
}

CSetMaxCountDlg::CSetMaxCountDlg(int* value, QWidget* parent) : QDialog(parent), m_pValue(value)
{
    setObjectName(QStringLiteral("SetMaxCountDlg"));
    setWindowTitle(DialogText::Load(kIdsTitle));
    m_pList = new QComboBox;
    m_pList->setObjectName(QStringLiteral("MaxCountList"));
    for (int i = 0; i < SearchLimitChoice::kChoices; ++i)
        m_pList->addItem(QString::number(SearchLimitChoice::ValueForIndex(i)));
    // The pointer is read here and written in accept, so it must be valid for as long as the
    // dialog can be accepted.
    m_pList->setCurrentIndex(SearchLimitChoice::IndexForValue(*value));

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(DialogText::Load(DialogText::kOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    buttons->addButton(DialogText::Load(DialogText::kCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelButton"));
    // accept is virtual, so this connection reaches the override below.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(DialogText::Load(kIdsLabel)), m_pList);
    form->addRow(buttons);
}

// This is the one place that writes the value; a cancelled dialog leaves it as it was.
void CSetMaxCountDlg::accept()
{
    *m_pValue = SearchLimitChoice::ValueForIndex(m_pList->currentIndex());
    QDialog::accept();
}
