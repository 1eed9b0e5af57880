#pragma once
#include <string>

// The controls of a settings page as the page exchange sees them, by control
// id. A page without a control of that id reads an empty text and an
// unchecked box, and ignores writes to it.
class IExchangeControls {
public:
    virtual ~IExchangeControls() = default;
    virtual std::string GetText(int controlId) const = 0;
    virtual void SetText(int controlId, const std::string& text) = 0;
    virtual bool IsChecked(int controlId) const = 0;
    virtual void SetChecked(int controlId, bool checked) = 0;
    virtual void SetEnabled(int controlId, bool enabled) = 0;
};
