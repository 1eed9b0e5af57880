/*
 * Builds the dialog frame that the backup, database-file and export dialogs share, and moves its
 * values between members and controls. The owner sets the public members before the first show,
 * which copies them into the controls. OK checks the typed text by the rules of the dialog's kind
 * and stores it only when they pass. Derived dialogs add their controls to the extra grid and take
 * part through InitExtraControls and TakeExtraControls.
 */
#include "FileChoiceDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DialogText.h"
#include "IDialogHost.h"
#include "records/GbkText.h"

using namespace DialogText;

using namespace FileDialogRules;

CFileChoiceDialog::CFileChoiceDialog(Dialog kind, const Texts& texts, QWidget* parent)
    : QDialog(parent), m_kind(kind)
{
    setWindowTitle(texts.title);
    auto* top = new QVBoxLayout(this);

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(texts.folderLabel, this));
    m_folder = new QLineEdit(this);
    m_folder->setMinimumWidth(260);
    folderRow->addWidget(m_folder, 1);
    auto* browse = new QPushButton(Load(kBrowse), this);
    folderRow->addWidget(browse);
    top->addLayout(folderRow);

    auto* group = new QGroupBox(texts.nameGroup, this);
    auto* naming = new QGridLayout(group);
    m_defaultRadio = new QRadioButton(texts.defaultNameRadio, group);
    m_customRadio = new QRadioButton(Load(kCustomName), group);
    m_name = new QLineEdit(group);
    naming->addWidget(m_defaultRadio, 0, 0, 1, 3);
    naming->addWidget(m_customRadio, 1, 0);
    naming->addWidget(m_name, 1, 1);
    naming->addWidget(new QLabel(texts.nameSuffix, group), 1, 2);
    if (!texts.note.isEmpty()) naming->addWidget(new QLabel(texts.note, group), 2, 0, 1, 3);
    top->addWidget(group);

    // Stays empty unless a derived constructor fills it through ExtraLayout(), which is valid only
    // after this constructor has run.
    m_extra = new QGridLayout;
    top->addLayout(m_extra);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Load(kOk), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(Load(kCancel), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    top->addWidget(buttons);

    Register(kFolderBox, m_folder);
    Register(kBrowseButton, browse);
    Register(kDefaultNameRadio, m_defaultRadio);
    Register(kCustomNameRadio, m_customRadio);
    Register(kNameBox, m_name);
    Register(1, ok);
    Register(2, cancel);

    connect(buttons, &QDialogButtonBox::accepted, this, &CFileChoiceDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CFileChoiceDialog::reject);
    connect(m_defaultRadio, &QRadioButton::clicked, this, [this] { OnNamingClicked(true); });
    connect(m_customRadio, &QRadioButton::clicked, this, [this] { OnNamingClicked(false); });
    connect(browse, &QPushButton::clicked, this, &CFileChoiceDialog::OnBrowse);
}

void CFileChoiceDialog::Register(int id, QWidget* widget)
{
    // A second registration under the same id replaces the first in the map.
    m_controls[id] = widget;
    widget->setObjectName(QStringLiteral("id%1").arg(id));
}

QWidget* CFileChoiceDialog::Control(int id) const
{
    const auto it = m_controls.find(id);
    // find() instead of operator[] keeps an unknown id from adding an empty entry; the caller gets
    // null.
    return it == m_controls.end() ? nullptr : it->second;
}

void CFileChoiceDialog::SetDir(const char16_t* dir) { m_strDir = GbkText::FromWideField(dir, 260); }

void CFileChoiceDialog::SetFileName(const char16_t* name) { m_strFileName = GbkText::FromWideField(name, 260); }

// Gives the folder from SetDir or the last accepted OK; text typed since then is not included.
void CFileChoiceDialog::GetDir(char16_t* buffer256) const { GbkText::ToWideField(buffer256, 256, m_strDir); }

void CFileChoiceDialog::GetFileName(char16_t* buffer256) const
{
    GbkText::ToWideField(buffer256, 256, m_strFileName);
}

void CFileChoiceDialog::showEvent(QShowEvent* event)
{
    // A dialog can be shown more than once. Only the first show fills the controls, so a later one
    // does not overwrite what the operator typed, and members changed after it no longer reach the
    // controls.
    if (!m_started) {
        m_started = true;
        m_folder->setText(QString::fromStdString(m_strDir));
        m_name->setText(QString::fromStdString(m_strFileName));
        m_name->setEnabled(m_bDefaultName == 0);
        (m_bDefaultName ? m_defaultRadio : m_customRadio)->setChecked(true);
        InitExtraControls();
    }
    QDialog::showEvent(event);
}

void CFileChoiceDialog::OnNamingClicked(bool defaultName)
{
    // Changed at the click, so the choice stays in the member even after a cancel, unlike the
    // folder and name.
    m_bDefaultName = defaultName ? 1 : 0;
    m_name->setEnabled(!defaultName);
}

void CFileChoiceDialog::OnBrowse()
{
    const QString folder = DialogHost().PickFolder(this);
    // An empty path means the picker was cancelled; the typed folder then stays.
    if (!folder.isEmpty()) m_folder->setText(folder);
}

void CFileChoiceDialog::accept()
{
    // The checks work on a copy, so a refused OK leaves m_strDir and m_strFileName as they were.
    const Input input{m_folder->text().toStdString(), m_name->text().toStdString(), m_bDefaultName != 0};
    const Verdict verdict = CheckOk(m_kind, input);
    if (!verdict.ok) {
        DialogHost().ShowMessage(this, QString::fromStdString(verdict.text), QString::fromStdString(verdict.caption),
                                 MessageIcon::Stop);
        if (verdict.focusControl == kFolderBox) {
            // Leaves the caret at the end of the folder text with nothing selected, ready for a
            // correction.
            m_folder->deselect();
            m_folder->end(false);
        }
        // A focusControl of 0 moves no focus.
        if (verdict.focusControl) DialogHost().Focus(Control(verdict.focusControl));
        return;
    }
    m_strDir = input.folder;
    m_strFileName = input.name;
    // Runs before QDialog::accept(), so the extra values are in place when the caller sees the
    // dialog accepted.
    TakeExtraControls();
    QDialog::accept();
}
