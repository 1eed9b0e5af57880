#include "TypingFilter.h"

#include "GbkText.h"

namespace TypingFilter {

bool TextBoxAccepts(std::string_view utf8Text, std::size_t maxLength, char32_t typed)
{
    if (typed == kBackspace) return true;
    return GbkText::Utf8ToGbk(utf8Text).size() < maxLength;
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

} // namespace TypingFilter
