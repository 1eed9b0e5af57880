#include <gtest/gtest.h>
#include <string>

#include "editors/TypingFilter.h"

using namespace TypingFilter;

namespace {

// Types `keys` into a box judged by `accepts`; returns the text.
template <class Accepts>
std::string Type(std::string text, const std::u32string& keys, Accepts accepts)
{
    for (char32_t key : keys) {
        if (!accepts(text, key)) continue;
        if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else {
            text.push_back(static_cast<char>(key));
        }
    }
    return text;
}

} // namespace

TEST(TextBoxFilter, StopsAtTheLimitButKeepsBackspace)
{
    auto creator = [](const std::string& text, char32_t key) { return TextBoxAccepts(text, 14, key); };
    EXPECT_EQ(Type("", U"abcdefghijklmnop", creator), "abcdefghijklmn");
    EXPECT_EQ(Type("abcdefghijklmn", U"\bx", creator), "abcdefghijklmx");
    // Chinese characters take two bytes each in the file's field.
    EXPECT_TRUE(TextBoxAccepts("一二三四五六", 14, U'x'));
    EXPECT_FALSE(TextBoxAccepts("一二三四五六七", 14, U'x'));
}

TEST(TextBoxFilter, ACharacterIsTakenOnlyWhenAllItsBytesFit)
{
    const struct {
        const char* text;
        char32_t typed;
        bool taken;
    } cases[] = {
        {"abcdefghijklm", U'x', true},   // one byte of room: a one-byte character fits
        {"abcdefghijklm", U'电', false}, // but a two-byte one does not
        {"abcdefghijkl", U'电', true},
        {"abcdefghijklm", U'\r', false}, // a line break is stored as CR LF
        {"abcdefghijkl", U'\r', true},
        {"一二三四五六七", kBackspace, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextBoxAccepts(c.text, 14, c.typed), c.taken);
    }
}

TEST(DigitsFilter, DigitsAndBackspaceOnly)
{
    auto digits = [](const std::string&, char32_t key) { return DigitsAccepts(key); };
    EXPECT_EQ(Type("", U"1a2.-3\b", digits), "12");
    EXPECT_FALSE(DigitsAccepts(U'１')) << "a full-width digit is not a digit here";
}

TEST(UnsignedDecimalFilter, DigitsOnePointAndTheLimit)
{
    auto capacity = [](const std::string& text, char32_t key) { return UnsignedDecimalAccepts(text, false, 8, key); };
    EXPECT_EQ(Type("", U"12.5.-a3", capacity), "12.53");
    EXPECT_EQ(Type("1234.567", U"8", capacity), "1234.567");
    EXPECT_EQ(Type("1234.567", U"\b", capacity), "1234.56");
    // With part of the text selected a digit may replace it.
    EXPECT_TRUE(UnsignedDecimalAccepts("1234.567", true, 8, U'9'));
    EXPECT_FALSE(UnsignedDecimalAccepts("1234.567", true, 8, U'.'));
}

TEST(SignedNumberFilter, DigitsPointMinusAndBackspace)
{
    auto cell = [](const std::string&, char32_t key) { return SignedNumberAccepts(key); };
    EXPECT_EQ(Type("", U"1a2.5x", cell), "12.5");
    EXPECT_EQ(Type("", U"-1.5", cell), "-1.5");
    EXPECT_EQ(Type("", U"1 e+", cell), "1");
}
