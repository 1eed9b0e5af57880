#pragma once
#include <string>

// Where engine and records code shows the operator a message that needs
// attention (a full disk, a status file that cannot be written): the
// operator window implements it as an error message box.
//
// ShowAlert is called on whatever thread met the fault: a line's read thread
// or tick callback under the line's engine lock, or the user-interface
// thread. It must only queue the message for the user-interface thread and
// return; it never waits for that thread or for the box to be closed.
class IAlertSink {
public:
    virtual ~IAlertSink() = default;
    // Texts in the operator's language (UTF-8).
    virtual void ShowAlert(const std::string& text, const std::string& caption) = 0;
};
