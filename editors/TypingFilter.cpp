#include "TypingFilter.h"

#include "records/GbkText.h"

namespace TypingFilter {

bool TextBoxAccepts(std::string_view utf8Text, std::size_t maxLength, char32_t typed)
{
    if (typed == kBackspace) return true;
    // Every character outside ASCII takes two bytes in GBK (one that has no
    // GBK form is stored as '?', so two bytes of room always suffice).
    const std::size_t bytes = typed == kLineBreak || typed >= 0x80 ? 2 : 1;
    return GbkText::Utf8ToGbk(utf8Text).size() + bytes <= maxLength;
}

bool UnsignedDecimalAccepts(std::string_view text, bool hasSelection, std::size_t maxLength, char32_t typed)
{
    if (typed == kBackspace) return true;
    if (!hasSelection && text.size() >= maxLength) return false;
    if (typed >= '0' && typed <= '9') return true;
    return typed == '.' && text.find('.') == std::string_view::npos;
}

bool SignedNumberAccepts(char32_t typed)
{
    return (typed >= '0' && typed <= '9') || typed == '.' || typed == '-' || typed == kBackspace;
}

bool DigitsAccepts(char32_t typed) { return typed == kBackspace || (typed >= '0' && typed <= '9'); }

} // namespace TypingFilter
