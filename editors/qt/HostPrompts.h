#pragma once
#include <functional>

#include "editors/IPromptSink.h"

class QWidget;

// Hands the core's messages, beeps and focus moves to the dialog host, for
// the window that owns them; control ids are turned into its widgets.
class CHostPrompts : public IPromptSink {
public:
    using ControlLookup = std::function<QWidget*(int controlId)>;
    CHostPrompts(QWidget* owner, ControlLookup lookup);

    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
    void Beep() override;
    void FocusControl(int controlId) override;

private:
    QWidget* m_owner;
    ControlLookup m_lookup;
};
