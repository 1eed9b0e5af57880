/*
 * Pins down two ways of reading numbers from text and two ways of writing them. The dialog parsers
 * are strict and answer with an empty optional when the whole text is not an acceptable number,
 * while the cell readers take the leading number and fall back to zero. The last test runs the
 * formatters and two of the readers under a German numeric locale and then puts the process-wide
 * locale back.
 */
#include <clocale>
#include <gtest/gtest.h>
#include <optional>

#include "records/NumberText.h"

using namespace NumberText;

TEST(DialogFloat, AcceptsDecimalNumbersOnly)
{
    // Blanks around a number are skipped. Zero is accepted as "0" or "00.0", but "-0" and ".0"
    // give no value.
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", 0.0f},
        {"  0.5\t ", 0.5f},
        {".5", 0.5f},
        {"1e+06", 1e6f},
        {"-1", -1.0f},
        {"+2.5", 2.5f},
        {"4.2", 4.2f},
        {"-0", std::nullopt},
        {".0", std::nullopt},
        {"00.0", 0.0f},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1e", std::nullopt},
        {"1 2", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"0x10", std::nullopt},
        {"1e39", std::nullopt},       // no single-precision value
        {"1e999", std::nullopt},
        {"1,5", std::nullopt},        // never a locale's comma
        // Only the first 31 characters are read.
        {"1                              x", 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDialogFloat(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(DialogInteger, AcceptsOptionallySignedDecimalDigits)
{
    // Stricter than the float parser: a plus sign or a trailing blank is refused, though leading
    // blanks pass. The smallest value is written as a subtraction because 2147483648 does not fit
    // an int literal.
    const struct {
        const char* text;
        std::optional<i32> value;
    } cases[] = {
        {"", std::nullopt},       {"5", 5},           {"  64", 64},
        {"-3", -3},               {"+3", std::nullopt}, {"3 ", std::nullopt},
        {"3.0", std::nullopt},    {"0x10", std::nullopt}, {"abc", std::nullopt},
        {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"-2147483648", -2147483647 - 1}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDialogInt(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(CellNumbers, ReadTheLeadingNumberAndNeverWrapOrGoNonFinite)
{
    // Reading stops at the first character that is not a digit, so "1.9" gives 1. Negative numbers
    // give 0 and too large ones stop at the signed maximum.
    EXPECT_EQ(ReadCellInteger("30"), 30u);
    EXPECT_EQ(ReadCellInteger(" 12abc"), 12u);
    EXPECT_EQ(ReadCellInteger("abc"), 0u);
    EXPECT_EQ(ReadCellInteger("-5"), 0u);
    EXPECT_EQ(ReadCellInteger("99999999999"), 2147483647u);
    EXPECT_EQ(ReadCellInteger("1.9"), 1u);

    EXPECT_DOUBLE_EQ(ReadCellReal("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(ReadCellReal("-3"), -3.0);
    EXPECT_DOUBLE_EQ(ReadCellReal("4.2.1"), 4.2);
    EXPECT_DOUBLE_EQ(ReadCellReal("-"), 0.0);
    EXPECT_DOUBLE_EQ(ReadCellReal("nan"), 0.0);
    EXPECT_DOUBLE_EQ(ReadCellReal("inf"), 0.0);
    EXPECT_DOUBLE_EQ(ReadCellReal("1e400"), 0.0);
    EXPECT_DOUBLE_EQ(ReadCellReal("0x1A"), 0.0);
}

TEST(NumberFormats, IgnoreTheLocale)
{
    // A decimal comma locale must not leak into texts the files and cells hold.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(FormatFixed(12.5, 2), "12.50");
    EXPECT_EQ(FormatFixed(12.5, 4), "12.5000");
    // Six significant digits cannot hold the seven of 1000000, so the exponent form appears; 1200
    // stays plain.
    EXPECT_EQ(FormatGeneral(1e6f, 6), "1e+06");
    EXPECT_EQ(FormatGeneral(1200.0f, 6), "1200");
    EXPECT_EQ(FormatGeneral(4.2f, 6), "4.2");
    EXPECT_EQ(ParseDialogFloat("0.5"), 0.5f);
    EXPECT_DOUBLE_EQ(ReadCellReal("0.25"), 0.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
}
