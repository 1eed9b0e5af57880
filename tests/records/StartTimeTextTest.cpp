// The instants a start time text of the name file names, in a time zone with
// daylight saving.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "records/StartTimeText.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/UtcTime.h"

namespace {

std::time_t Utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return std::chrono::system_clock::to_time_t(UtcTime(year, month, day, hour, minute, second));
}

} // namespace

TEST(StartTimeTextTest, ATextNamesTheInstantsWhoseLocalTimeItGives)
{
    // Without the zone's rules the local times below would mean other instants, so the test is
    // skipped rather than failed.
    ScopedTimeZone zone("Europe/Berlin");
    if (!zone.Installed()) GTEST_SKIP() << "the time zone Europe/Berlin is not installed (package tzdata)";
    const struct {
        const char* text;
        // In ascending order; empty when the text has no such local time or is not in the expected
        // form. Berlin is two hours ahead of UTC in summer and one in winter, so noon gives 10:00
        // or 11:00 UTC.
        std::vector<std::time_t> readings;
    } cases[] = {
        {"2026.07.01 12:00:00", {Utc(2026, 7, 1, 10)}},
        {"2026.01.15 12:00:00", {Utc(2026, 1, 15, 11)}},
        // Daylight saving ends at 03:00 summer time: 02:00 to 02:59:59 come twice.
        {"2026.10.25 01:59:59", {Utc(2026, 10, 24, 23, 59, 59)}},
        {"2026.10.25 02:30:00", {Utc(2026, 10, 25, 0, 30), Utc(2026, 10, 25, 1, 30)}},
        {"2026.10.25 03:00:00", {Utc(2026, 10, 25, 2)}},
        // It begins at 02:00 standard time: the clocks skip to 03:00.
        {"2026.03.29 02:30:00", {}},
        {"2026.03.29 03:00:00", {Utc(2026, 3, 29, 1)}},
        {"", {}},
        {"20261025_023000", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.readings, CStartTimeText::Readings(c.text));
    }
}

TEST(StartTimeTextTest, TheReadingOfAStartIsTheLatestUpToItsMoment)
{
    // The text falls in the repeated hour, so its two readings lie 3600 seconds apart. ReadingUpTo
    // picks the later one that is not after the given moment.
    ScopedTimeZone zone("Europe/Berlin");
    if (!zone.Installed()) GTEST_SKIP() << "the time zone Europe/Berlin is not installed (package tzdata)";
    const std::string text = "2026.10.25 02:30:00";
    const std::time_t first = Utc(2026, 10, 25, 0, 30);
    const std::time_t second = Utc(2026, 10, 25, 1, 30);
    EXPECT_EQ(first, CStartTimeText::ReadingUpTo(text, first));
    EXPECT_EQ(first, CStartTimeText::ReadingUpTo(text, first + 2));
    EXPECT_EQ(second, CStartTimeText::ReadingUpTo(text, second + 2));
    // One second before the first reading neither qualifies, and 0 stands for none.
    EXPECT_EQ(0, CStartTimeText::ReadingUpTo(text, first - 1));
    EXPECT_EQ(second, CStartTimeText::LatestReading(text));
    // Readings gives an empty list for this skipped time, yet LatestReading still answers with an
    // instant; text that is no time gives 0.
    EXPECT_NE(0, CStartTimeText::LatestReading("2026.03.29 02:30:00"));
    EXPECT_EQ(0, CStartTimeText::LatestReading("no time"));
}
