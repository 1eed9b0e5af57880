#include "QtDialogHost.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "DialogText.h"

namespace {

IDialogHost* g_host = nullptr;

} // namespace

IDialogHost& DialogHost()
{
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
    dialog.setDefaultSuffix(QStringLiteral("job"));
    dialog.selectFile(defaultName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString CQtDialogHost::OpenFileName(QWidget* parent, const QString& folder)
{
    QFileDialog dialog(parent, QString(), folder, DialogText::Load(DialogText::kJobFileFilter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("job"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

QString CQtDialogHost::PickFolder(QWidget* parent, const QString& caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

int CQtDialogHost::RunModal(QDialog& dialog) { return dialog.exec(); }

QAction* CQtDialogHost::RunMenu(QMenu& menu, const QPoint& globalPos) { return menu.exec(globalPos); }
