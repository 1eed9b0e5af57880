/*
 * Only picks the ExportExcel rules and wording; the texts fill CFileChoiceDialog::Texts by
 * position, and the base does the rest.
 */
#include "DlgExportExcel.h"

#include "DialogText.h"

using namespace DialogText;

CDlgExportExcel::CDlgExportExcel(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::ExportExcel,
                        {Load(kExportTitle), Load(kExportFolder), Load(kDefaultVqaName), Load(kVqaNameSuffix),
                         Load(kAddTimeNote), Load(kFileNameGroup)},
                        parent)
{
}
