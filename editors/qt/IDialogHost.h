#pragma once
#include <QString>

#include "editors/IPromptSink.h"

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// Everything of the editors that waits on the operator or the desktop:
// message boxes, the beep, focus moves and the file and folder pickers. The
// station uses the Qt implementation; tests install one that records and
// answers at once, so no test blocks on a modal box.
class IDialogHost {
public:
    virtual ~IDialogHost() = default;
    virtual void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) = 0;
    virtual void Beep() = 0;
    virtual void Focus(QWidget* widget) = 0;
    // The chosen path, empty when the operator cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& folder, const QString& defaultName) = 0;
    virtual QString OpenFileName(QWidget* parent, const QString& folder) = 0;
    // `caption` titles the picker; empty: the picker's own title.
    virtual QString PickFolder(QWidget* parent, const QString& caption = QString()) = 0;
    // Runs one of the editors' own dialogs modally; returns its result code.
    virtual int RunModal(QDialog& dialog) = 0;
    // Pops a context menu up at a screen point; the chosen action, or null.
    virtual QAction* RunMenu(QMenu& menu, const QPoint& globalPos) = 0;
};

// The host the editors use now; a null host restores the Qt one.
IDialogHost& DialogHost();
void SetDialogHost(IDialogHost* host);
