/*
 * Builds the whole about box in its constructor: a picture beside two texts, above one OK button
 * that closes it.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "editors/qt/DialogText.h"

namespace {
enum : u32 { kIdsTitle = 3302, kIdsProduct = 3303, kIdsPurpose = 3304 };
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(DialogText::Load(kIdsTitle));
    auto* image = new QLabel;
    image->setPixmap(QPixmap(QStringLiteral(":/window/station.png")));
    image->setAlignment(Qt::AlignTop);
    auto* product = new QLabel(DialogText::Load(kIdsProduct));
    // Starting from the label's own font changes the weight alone and keeps its family and size.
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    auto* purpose = new QLabel(DialogText::Load(kIdsPurpose));
    purpose->setWordWrap(true);
    // Without a minimum, a wrapping label may shrink to a narrow, tall column.
    purpose->setMinimumWidth(280);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(DialogText::Load(DialogText::kOk), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Because this layout is set on the dialog, adding the labels and the button box also makes
    // the dialog their parent and owner.
    auto* grid = new QGridLayout(this);
    grid->addWidget(image, 0, 0, 2, 1);
    grid->addWidget(product, 0, 1);
    grid->addWidget(purpose, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
}
