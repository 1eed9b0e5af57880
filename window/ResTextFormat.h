#pragma once
#include <string>

#include "records/Types.h"

// A string-table text used as a printf format with one text and one number.
// A translated text whose conversions are not exactly `conversions` ("s",
// "sd") falls back to the built-in text, so a language library can never make
// the window read arguments that are not there.
std::string FormatResText(u32 id, const char* conversions, const std::string& text, int number = 0);
