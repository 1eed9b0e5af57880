/*
 * Converts the connection values to list index and text for display, and back in Accept, which
 * replaces unusable input with defaults instead of reporting an error.
 */
#include "AuxConfForm.h"

#include <charconv>

namespace {

constexpr int kDefaultEntry = 1; // "115200"

// A whole signed decimal number, else 0.
int SignedNumber(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a minus sign but no plus, so "+5" parses only once its plus is skipped.
    if (first != last && *first == '+') ++first;
    int value = 0;
    const auto result = std::from_chars(first, last, value);
    // Empty text, "12a" (parsing stops before last) and numbers too large for int all give 0.
    if (result.ec != std::errc() || result.ptr != last) return 0;
    return value;
}

} // namespace

const std::vector<std::string>& CAuxConfForm::BaudRateEntries()
{
    static const std::vector<std::string> entries = {"9600", "115200"};
    return entries;
}

int CAuxConfForm::BaudRateIndex(int baudRate)
{
    const std::string text = std::to_string(baudRate);
    const auto& entries = BaudRateEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == text) return static_cast<int>(i);
    // 57600, for example, shows as index 1, so accepting it unchanged yields 115200.
    return kDefaultEntry;
}

std::string CAuxConfForm::LinkUnitText(int linkUnit) { return std::to_string(linkUnit); }

SAuxConfValues CAuxConfForm::Accept(const std::string& portText, int baudRateIndex, const std::string& linkUnitText)
{
    SAuxConfValues values;
    values.strPort = portText.substr(0, kMaxPortText);
    const auto& entries = BaudRateEntries();
    const bool inList = baudRateIndex >= 0 && static_cast<size_t>(baudRateIndex) < entries.size();
    // An index outside the list, such as -1, also gives 115200.
    values.nBaudRate = SignedNumber(entries[inList ? static_cast<size_t>(baudRateIndex) : kDefaultEntry]);
    values.nLinkUnit = SignedNumber(linkUnitText);
    return values;
}
