#pragma once
#include <map>

#include "editors/IExchangeControls.h"

class QWidget;

// The controls of a page built in code, by their dialog ids, as the page
// exchange reads and writes them: line edits, plain-text edits (whose line
// breaks are stored as CR LF) and check boxes.
class CControlMap : public IExchangeControls {
public:
    // The widget also gets the object name "id<controlId>".
    void Register(int controlId, QWidget* widget);
    QWidget* Control(int controlId) const;

    std::string GetText(int controlId) const override;
    void SetText(int controlId, const std::string& text) override;
    bool IsChecked(int controlId) const override;
    void SetChecked(int controlId, bool checked) override;
    void SetEnabled(int controlId, bool enabled) override;

private:
    std::map<int, QWidget*> m_controls;
};
