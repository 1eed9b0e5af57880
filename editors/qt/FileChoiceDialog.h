#pragma once
#include <QDialog>
#include <map>
#include <string>

#include "editors/FileDialogRules.h"
#include "records/Types.h"

class QGridLayout;
class QLineEdit;
class QRadioButton;

// The common frame of the backup, database-file and Excel export dialogs:
// a folder box with its browse button, default or custom naming and the
// custom name box. OK runs the dialog's checks; cancel closes at once.
class CFileChoiceDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString folderLabel;
        QString defaultNameRadio;
        QString nameSuffix;
        QString note; // empty: none
        QString nameGroup;
    };

    CFileChoiceDialog(FileDialogRules::Dialog kind, const Texts& texts, QWidget* parent);

    // Folder and custom name in the 256-character wide buffers of the step
    // program's records. Set converts; Get zeroes the buffer first.
    void SetDir(const char16_t* dir);
    void SetFileName(const char16_t* name);
    void GetDir(char16_t* buffer256) const;
    void GetFileName(char16_t* buffer256) const;

    // A control of the dialog by its id (tests and owners).
    QWidget* Control(int id) const;

    std::string m_strDir;
    std::string m_strFileName;
    u8 m_bDefaultName = 1;

public Q_SLOTS:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Lets a dialog add rows under the naming group and fill them at start.
    virtual void InitExtraControls() {}
    // Takes the extra controls' values when OK passes.
    virtual void TakeExtraControls() {}

    void Register(int id, QWidget* widget);
    QGridLayout* ExtraLayout() const { return m_extra; }

private:
    void OnNamingClicked(bool defaultName);
    void OnBrowse();

    FileDialogRules::Dialog m_kind;
    std::map<int, QWidget*> m_controls;
    QLineEdit* m_folder;
    QLineEdit* m_name;
    QRadioButton* m_defaultRadio;
    QRadioButton* m_customRadio;
    QGridLayout* m_extra;
    bool m_started = false;
};
