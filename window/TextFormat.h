#pragma once
#include <string>
#include <vector>

// Fills the %d, %u and %s of a string-table text with ready-made argument
// texts, in order ("%%" is a percent sign). A language library's text with
// the wrong placeholders gives a wrong text, never a crash: a missing
// argument is empty and any other % stays as it is.
std::string FormatText(const std::string& format, const std::vector<std::string>& args);
