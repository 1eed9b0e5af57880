#pragma once
#include <string>

#include "AuxConfForm.h"

class CAuxMgr;

// The auxiliary connection dialog as the assignment runs it: modal, on the
// caller's copies; true when the operator confirmed.
class IAuxConfDialog {
public:
    virtual ~IAuxConfDialog() = default;
    virtual bool Edit(SAuxConfValues& values) = 0;
};

// The device tree's auxiliary assignment: its context menu exists only while
// the auxiliary module is loaded, and its one item opens the connection
// dialog.
class CAuxAssign {
public:
    static constexpr int kMenuId = 257;
    static constexpr int kAssignCommand = 32816;

    explicit CAuxAssign(CAuxMgr& aux) : m_aux(aux) {}

    // The tree offers its context menu.
    bool HasMenu() const;

    // The menu's item, after a click on the node with `lastNodeText` (a COM
    // line's node text is its port name): reads the settings, presets the
    // port with a COM node's port name, shows the dialog and on OK stores
    // what it gives. True when the settings were written.
    bool OnAuxAssign(const std::string& lastNodeText, IAuxConfDialog& dialog);

private:
    CAuxMgr& m_aux;
};
