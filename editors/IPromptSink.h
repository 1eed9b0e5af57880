#pragma once
#include <string>

enum class MessageIcon { None, Information, Stop };

// What the step editors tell the operator: message boxes, the beep and the
// keyboard focus. The window layer implements it; tests record it, so no
// test ever waits on a modal box.
class IPromptSink {
public:
    virtual ~IPromptSink() = default;
    // A modal box with only an OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    virtual void Beep() = 0;
    // Moves the keyboard focus to a control of the page or dialog that owns
    // the sink, named by its control id.
    virtual void FocusControl(int controlId) = 0;
};
