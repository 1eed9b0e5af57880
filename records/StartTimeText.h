#pragma once
#include <ctime>
#include <string>
#include <vector>

// A test's start time as the name file holds it, "YYYY.MM.DD hh:mm:ss" in
// local time. Such a text names one instant, except in the hour that
// repeats when daylight saving ends, where it names two, and in the hour
// skipped when it begins, where it names none.
class CStartTimeText {
public:
    // The instants whose local time the text gives, earliest first; none for
    // a text of another form.
    static std::vector<std::time_t> Readings(const std::string& text);
    // The latest of them not after `notAfter`; 0 when there is none.
    static std::time_t ReadingUpTo(const std::string& text, std::time_t notAfter);
    // The latest of them; for a time that was skipped, the instant the C
    // library makes of it; 0 for a text of another form.
    static std::time_t LatestReading(const std::string& text);
};
