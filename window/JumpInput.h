#pragma once
#include <optional>
#include <string>

// The step number typed into the jump dialog: a whole number from 1 to 64,
// counted from 1. Anything else keeps the dialog open.
class CJumpInput {
public:
    static constexpr int kFirst = 1;
    static constexpr int kLast = 64;
    static std::optional<int> Parse(const std::string& text);
};
