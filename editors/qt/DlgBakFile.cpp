/*
 * Gives the common folder-and-name dialog its BakFile rules and texts, listed in the field order
 * of CFileChoiceDialog::Texts.
 */
#include "DlgBakFile.h"

#include "DialogText.h"

using namespace DialogText;

CDlgBakFile::CDlgBakFile(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::BakFile,
                        {Load(kBackupNowTitle), Load(kBackupFolder), Load(kDefaultVqaName), Load(kVqaNameSuffix),
                         Load(kAddTimeNote), Load(kFileNameGroup)},
                        parent)
{
}
