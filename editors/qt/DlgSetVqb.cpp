/*
 * Runs the common dialog under the SetVqb rules, with a fixed ".vqb" suffix label and an empty
 * note.
 */
#include "DlgSetVqb.h"

#include "DialogText.h"

using namespace DialogText;

CDlgSetVqb::CDlgSetVqb(QWidget* parent)
    : CFileChoiceDialog(FileDialogRules::Dialog::SetVqb,
                        {Load(kVqbTitle), Load(kVqbFolder), Load(kDefaultVqbName), QStringLiteral(".vqb"), QString(),
                         Load(kFileNameGroup)},
                        parent)
{
}
