/*
 * Implements the dialog host with Qt's own message boxes, file dialogs and menus, and holds the
 * switch that selects the host in use. Callers reach it through DialogHost(), which prefers the
 * host installed by SetDialogHost. The three pickers share a pattern: set up a QFileDialog, widen
 * its columns, run it, and return the first selected path or an empty string.
 */
#include "QtDialogHost.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeView>

#include "DialogText.h"

namespace {

// Not owned: an installed host must stay alive until another one, or null, is set.
IDialogHost* g_host = nullptr;

// Qt lays a picker's detail columns out for short English texts: once a
// folder is listed, the size, type and date columns take the width of what
// they show (the dates of the Chinese window are wider), in a dialog wide
// enough for them, beside places ("Computer") shown whole.
void ShowColumnsWhole(QFileDialog& dialog)
{
    // expandedTo takes the larger value per side, so 640 x 480 becomes 800 x 480 and a bigger
    // dialog keeps its size.
    dialog.resize(dialog.size().expandedTo(QSize(800, 460)));
    // These are object names inside Qt's widget-based file dialog. Where a lookup finds nothing,
    // the pointer is null and that adjustment is skipped.
    auto* places = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (places && splitter && splitter->count() == 2) {
        // A hint of 120 and a 1-pixel frame give 120 + 2 + 4 = 126; in an 800-pixel dialog the
        // file list gets the other 674.
        const int width = places->sizeHintForColumn(0) + 2 * places->frameWidth() + 4;
        splitter->setSizes({width, dialog.width() - width});
    }
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!model || !view) return;
    // Folders load asynchronously, so the columns can only be fitted once the entries have
    // arrived, and again for each folder loaded. The loop starts at 1 to leave the name column
    // alone. With the view as context, the connection ends when the view is destroyed.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view] {
        for (int column = 1; column < view->header()->count(); ++column) view->resizeColumnToContents(column);
    });
}

} // namespace

IDialogHost& DialogHost()
{
    // Created on the first call, so it does not depend on the order in which static objects are
    // initialised.
    static CQtDialogHost qtHost;
    return g_host ? *g_host : qtHost;
}

void SetDialogHost(IDialogHost* host) { g_host = host; }

void CQtDialogHost::ShowMessage(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(icon == MessageIcon::Stop ? QMessageBox::Critical
                : icon == MessageIcon::Information ? QMessageBox::Information
                                                   : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

bool CQtDialogHost::AskYesNo(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Any result other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

void CQtDialogHost::Beep() { QApplication::beep(); }

void CQtDialogHost::Focus(QWidget* widget)
{
    if (widget) widget->setFocus(Qt::OtherFocusReason);
}

QString CQtDialogHost::SaveFileName(QWidget* parent, const QString& folder, const QString& defaultName)
{
    QFileDialog dialog(parent, QString(), folder, DialogText::Load(DialogText::kJobFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the typed name has no suffix: "abc" is returned as "abc.job".
    dialog.setDefaultSuffix(QStringLiteral("job"));
    dialog.selectFile(defaultName);
    ShowColumnsWhole(dialog);
    // Cancelling returns an empty string, which callers of the interface take as "nothing chosen".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString CQtDialogHost::OpenFileName(QWidget* parent, const QString& folder)
{
    QFileDialog dialog(parent, QString(), folder, DialogText::Load(DialogText::kJobFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("job"));
    ShowColumnsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString CQtDialogHost::PickFolder(QWidget* parent, const QString& caption)
{
    QFileDialog dialog(parent, caption);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, set just above.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    ShowColumnsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

int CQtDialogHost::RunModal(QDialog& dialog) { return dialog.exec(); }

QAction* CQtDialogHost::RunMenu(QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); }
