#pragma once
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QToolBar>
#include <vector>

class QAction;
class QMenu;
class QToolButton;

// The frame's toolbar: plain image buttons from a list of command ids (0 a
// separator) and a strip of images, some with a drop-down menu. A click, and
// an item chosen from a drop-down, come out as Command(id).
class CToolBarCtrlEx : public QToolBar {
    Q_OBJECT
public:
    explicit CToolBarCtrlEx(QWidget* parent = nullptr);

    // One button per non-zero id, its image the next of the strip (images of
    // `imageSize` side by side). False when the strip holds too few images.
    bool LoadButtons(const std::vector<int>& ids, const QPixmap& strip, QSize imageSize);
    // The button of `commandId` gets a drop-down arrow that opens `menu`;
    // the menu items' command ids are their data. Not owned.
    bool AddDropDown(int commandId, QMenu* menu);

    QAction* ButtonAction(int commandId) const { return m_mapActions.value(commandId); }
    QToolButton* Button(int commandId) const;
    // Menu items whose command is also a button get the button's image.
    QIcon ImageOf(int commandId) const;

Q_SIGNALS:
    void Command(int id);

private:
    QMap<int, QAction*> m_mapActions;
    QSize m_szButton;
};
