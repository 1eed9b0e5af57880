/*
 * Turns a list of command ids and one strip of images into toolbar buttons, and reports clicks as
 * Command signals. LoadButtons fills the id-to-action map that Button, ImageOf and AddDropDown
 * look things up in, so it has to run before them.
 */
#include "ToolBarEx.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "editors/qt/DialogText.h"

CToolBarCtrlEx::CToolBarCtrlEx(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("ToolBarEx"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

bool CToolBarCtrlEx::LoadButtons(const std::vector<int>& ids, const QPixmap& strip, QSize imageSize)
{
    int image = 0;
    for (int id : ids)
        if (id != 0) ++image;
    // Checked before anything is added, so a failed load leaves the bar unchanged. Ids {5, 0, 7}
    // with 16 by 16 images need a strip at least 32 wide and 16 high.
    if (imageSize.isEmpty() || strip.width() < image * imageSize.width() || strip.height() < imageSize.height())
        return false;
    setIconSize(imageSize);
    // A button is its image plus 7 pixels each way.
    m_szButton = imageSize + QSize(7, 7);
    image = 0;
    for (int id : ids) {
        if (id == 0) {
            addSeparator();
            continue;
        }
        // The image index advances on real buttons only: in {5, 0, 7}, id 7 takes the second
        // image, at x = 16.
        const QPixmap picture = strip.copy(image * imageSize.width(), 0, imageSize.width(), imageSize.height());
        ++image;
        QAction* action = addAction(QIcon(picture), QString());
        action->setObjectName(QStringLiteral("cmd%1").arg(id));
        action->setData(id);
        action->setToolTip(DialogText::Load(u32(id)));
        connect(action, &QAction::triggered, this, [this, id] { Q_EMIT Command(id); });
        // Button(id) searches this map, so the insert must come before the call below.
        m_mapActions.insert(id, action);
        if (QToolButton* button = Button(id)) {
            button->setObjectName(QStringLiteral("button%1").arg(id));
            button->setMinimumSize(m_szButton);
        }
    }
    return true;
}

QToolButton* CToolBarCtrlEx::Button(int commandId) const
{
    QAction* action = m_mapActions.value(commandId);
    return action ? qobject_cast<QToolButton*>(widgetForAction(action)) : nullptr;
}

QIcon CToolBarCtrlEx::ImageOf(int commandId) const
{
    QAction* action = m_mapActions.value(commandId);
    return action ? action->icon() : QIcon();
}

bool CToolBarCtrlEx::AddDropDown(int commandId, QMenu* menu)
{
    // Fails when the id has no button yet or the menu is null.
    QToolButton* button = Button(commandId);
    if (!button || !menu) return false;
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        // An item whose data is not a number emits nothing.
        bool ok = false;
        const int id = item->data().toInt(&ok);
        if (ok) Q_EMIT Command(id);
    });
    // Icons are filled in each time the menu opens, so items added later get theirs too. An item
    // that already has an icon keeps it, and an id without a button yields an empty one.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions())
            if (item->icon().isNull()) item->setIcon(ImageOf(item->data().toInt()));
    });
    return true;
}
