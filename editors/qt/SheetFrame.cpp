/*
 * Lays out a dialog as one page in a tab widget above OK and Cancel, and wires these to the
 * dialog's accept and reject.
 */
#include "SheetFrame.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "DialogText.h"

void SheetFrame::Build(QDialog& sheet, QWidget* page, const QString& title, int startPage)
{
    using DialogText::Load;
    sheet.setWindowTitle(title);
    auto* top = new QVBoxLayout(&sheet);
    auto* tabs = new QTabWidget(&sheet);
    // The tab takes its text from the page's window title, so the page must have set it before.
    tabs->addTab(page, page->windowTitle());
    // With one tab the clamp gives 0 for each input, -1 and 5 alike.
    tabs->setCurrentIndex(std::clamp(startPage, 0, tabs->count() - 1));
    top->addWidget(tabs, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
    buttons->button(QDialogButtonBox::Ok)->setText(Load(DialogText::kOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(Load(DialogText::kCancel));
    top->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&sheet, tabs] {
        tabs->setCurrentIndex(0);
        sheet.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
}
