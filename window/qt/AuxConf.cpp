/*
 * Shows the auxiliary connection settings for editing and hands them back only on OK. The
 * constructor fills the controls from the values it is given, and CAuxConfForm translates between
 * those values and what the controls show, in both directions. CQtAuxConfDialog::Edit wraps one
 * modal run: it builds the dialog, waits for the result and reads the controls through Values.
 */
#include "AuxConf.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "WindowText.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"

CAuxConf::CAuxConf(const SAuxConfValues& values, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(DialogText::Load(WindowText::kAuxConfTitle));
    m_pPort = new QLineEdit(QString::fromStdString(values.strPort), this);
    // QLineEdit also cuts text it already holds to this length, so a longer stored port name is
    // shown shortened.
    m_pPort->setMaxLength(CAuxConfForm::kMaxPortText);
    m_pPort->setObjectName(QStringLiteral("port"));
    m_pBaudRate = new QComboBox(this);
    m_pBaudRate->setObjectName(QStringLiteral("baudRate"));
    for (const auto& entry : CAuxConfForm::BaudRateEntries()) m_pBaudRate->addItem(QString::fromStdString(entry));
    // The entries must be in the list by now, since an index set on an empty combo box selects
    // nothing.
    m_pBaudRate->setCurrentIndex(CAuxConfForm::BaudRateIndex(values.nBaudRate));
    m_pLinkUnit = new QLineEdit(QString::fromStdString(CAuxConfForm::LinkUnitText(values.nLinkUnit)), this);
    m_pLinkUnit->setObjectName(QStringLiteral("linkUnit"));

    auto* form = new QFormLayout;
    form->addRow(DialogText::Load(WindowText::kAuxConfPort), m_pPort);
    form->addRow(DialogText::Load(WindowText::kAuxConfBaudRate), m_pBaudRate);
    form->addRow(DialogText::Load(WindowText::kAuxConfLinkUnit), m_pLinkUnit);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(DialogText::Load(DialogText::kOk), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(DialogText::Load(DialogText::kCancel), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

SAuxConfValues CAuxConf::Values() const
{
    // The baud rate is passed as a list index, so Accept must count the entries in the order
    // BaudRateEntries gave them.
    return CAuxConfForm::Accept(m_pPort->text().toStdString(), m_pBaudRate->currentIndex(),
                                m_pLinkUnit->text().toStdString());
}

bool CQtAuxConfDialog::Edit(SAuxConfValues& values)
{
    CAuxConf dialog(values, m_pParent);
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return false;
    // Reached only after OK; a cancelled or closed dialog leaves the caller's values as they were.
    values = dialog.Values();
    return true;
}
