#pragma once
#include <chrono>
#include <ctime>

// A point of time given as a UTC calendar time (the tests run with TZ=UTC,
// so it is also the local time the station formats).
inline std::chrono::system_clock::time_point UtcTime(int year, int month, int day, int hour = 0, int minute = 0,
                                                     int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}
