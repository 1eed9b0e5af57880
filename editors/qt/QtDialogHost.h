/*
 * Declares the stateless Qt implementation of IDialogHost, whose message, picker and menu calls
 * return only when the operator has finished with them.
 */
#pragma once
#include "IDialogHost.h"

// The editors' dialogs as the desktop shows them.
class CQtDialogHost : public IDialogHost {
public:
    void ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon) override;
    bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) override;
    void Beep() override;
    void Focus(QWidget* widget) override;
    QString SaveFileName(QWidget* parent, const QString& folder, const QString& defaultName) override;
    QString OpenFileName(QWidget* parent, const QString& folder) override;
    // The default for caption exists only in the base declaration; a call through this type must
    // pass one.
    QString PickFolder(QWidget* parent, const QString& caption) override;
    int RunModal(QDialog& dialog) override;
    QAction* RunMenu(QMenu& menu, const QPoint& globalPos) override;
};
