#pragma once
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QStringList>
#include <functional>
#include <QWidget>

#include "editors/qt/IDialogHost.h"

// Stands in for the desktop while a test runs: records every box, beep and
// focus move, answers the pickers from prepared paths, and moves the focus
// for real so that the widgets behave as the operator would see them.
class RecordingHost : public IDialogHost {
public:
    RecordingHost() { SetDialogHost(this); }
    ~RecordingHost() override { SetDialogHost(nullptr); }

    void ShowMessage(QWidget*, const QString& text, const QString& caption, MessageIcon icon) override
    {
        log << QStringLiteral("box:%1:%2%3").arg(caption, text, icon == MessageIcon::Stop ? QStringLiteral(":stop") : icon == MessageIcon::Information ? QStringLiteral(":info") : QString());
    }
    bool AskYesNo(QWidget*, const QString& text, const QString& caption) override
    {
        log << QStringLiteral("ask:%1:%2").arg(caption, text);
        return answerYes;
    }
    void Beep() override { log << QStringLiteral("beep"); }
    void Focus(QWidget* widget) override
    {
        log << QStringLiteral("focus:") + (widget ? widget->objectName() : QStringLiteral("none"));
        if (widget) widget->setFocus();
    }
    QString SaveFileName(QWidget*, const QString& folder, const QString& defaultName) override
    {
        log << QStringLiteral("save:") + folder + QStringLiteral(":") + defaultName;
        return savePath;
    }
    QString OpenFileName(QWidget*, const QString& folder) override
    {
        log << QStringLiteral("open:") + folder;
        return openPath;
    }
    QString PickFolder(QWidget*, const QString& caption) override
    {
        log << QStringLiteral("pick");
        pickCaption = caption;
        return folder;
    }

    // Shows the dialog, lets the test act on it, and reports how it closed.
    int RunModal(QDialog& dialog) override
    {
        log << QStringLiteral("run:") + dialog.windowTitle();
        dialog.show();
        if (onDialog) onDialog(dialog);
        const int result = dialog.isVisible() ? QDialog::Rejected : dialog.result();
        dialog.hide();
        return result;
    }

    // Logs the menu's enabled and grayed items and picks the one whose text
    // is menuChoice (none when empty or absent).
    QAction* RunMenu(QMenu& menu, const QPoint&) override
    {
        QStringList items;
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            items << (action->isEnabled() ? QString() : QStringLiteral("~")) + action->text();
            if (!menuChoice.isEmpty() && action->text() == menuChoice) chosen = action;
        }
        log << QStringLiteral("menu:") + items.join(QLatin1Char('|'));
        return chosen;
    }

    QStringList TakeLog()
    {
        QStringList taken = log;
        log.clear();
        return taken;
    }

    QStringList log;
    bool answerYes = true;
    QString menuChoice;
    QString savePath;
    QString openPath;
    QString folder;
    // The title the last folder picker was given.
    QString pickCaption;
    std::function<void(QDialog&)> onDialog;
};
