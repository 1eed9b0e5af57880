#pragma once
#include <string>

class CAuxMgr;
class QPoint;
class QWidget;

// The device tree's context menu (menu 257): its one item assigns the
// auxiliary channel. It exists only while the auxiliary module is loaded.
class CAuxTreeMenu {
public:
    // Pops the menu up at `globalPos` over `tree`; on its item runs the
    // assignment with the last clicked node's text. False when no menu was
    // shown (no module).
    static bool Popup(QWidget* tree, const QPoint& globalPos, const std::string& lastNodeText, CAuxMgr& aux);
};
