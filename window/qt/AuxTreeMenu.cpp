/*
 * Shows a one-item context menu and, when that item is chosen, runs the assignment with a modal
 * dialog; the menu and both helpers live only for the call.
 */
#include "AuxTreeMenu.h"

#include <QAction>
#include <QMenu>

#include "AuxConf.h"
#include "WindowText.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"
#include "window/AuxAssign.h"

bool CAuxTreeMenu::Popup(QWidget* tree, const QPoint& globalPos, const std::string& lastNodeText, CAuxMgr& aux)
{
    CAuxAssign assign(aux);
    if (!assign.HasMenu()) return false;
    QMenu menu(tree);
    QAction* item = menu.addAction(DialogText::Load(WindowText::kAuxAssignItem));
    item->setData(CAuxAssign::kAssignCommand);
    if (DialogHost().RunMenu(menu, globalPos) == item) {
        CQtAuxConfDialog dialog(tree ? tree->window() : nullptr);
        assign.OnAuxAssign(lastNodeText, dialog);
    }
    // True means that the menu was shown, even if it was dismissed or the dialog cancelled.
    return true;
}
