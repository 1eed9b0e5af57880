/*
 * In-memory fakes that let page logic run without a window. A test plays the operator by writing
 * the public maps, reads there what the logic set, and finds the prompts in the log in call order.
 */
#pragma once
#include <map>
#include <string>
#include <vector>

#include "editors/IExchangeControls.h"
#include "editors/IPromptSink.h"

// A page's controls and the operator's side of it, kept in maps and logs.
class FakeControls : public IExchangeControls {
public:
    std::string GetText(int id) const override
    {
        // An id never set reads as empty text, and the lookup adds no entry.
        const auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void SetText(int id, const std::string& text) override { texts[id] = text; }
    bool IsChecked(int id) const override
    {
        const auto it = checks.find(id);
        return it != checks.end() && it->second;
    }
    void SetChecked(int id, bool checked) override { checks[id] = checked; }
    void SetEnabled(int id, bool on) override { enabled[id] = on; }

    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::map<int, bool> enabled;
};

class FakePrompts : public IPromptSink {
public:
    void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override
    {
        // A Stop box with caption "Dir" and text "x" logs "box:Dir:x:stop"; icons other than Stop
        // and Information add no suffix.
        log.push_back("box:" + caption + ":" + text + (icon == MessageIcon::Stop ? ":stop" : icon == MessageIcon::Information ? ":info" : ""));
    }
    void Beep() override { log.push_back("beep"); }
    void FocusControl(int id) override { log.push_back("focus:" + std::to_string(id)); }

    std::vector<std::string> log;
};
