// Calendar time in the fixed zone eight hours ahead of UTC, without any time-zone database:
// log lines and daily file names must not depend on the machine's zone settings.
#ifndef PEV_LOG_NUV_LOG_TIME_HPP
#define PEV_LOG_NUV_LOG_TIME_HPP

#include <cstdint>

namespace pev::log {

struct CivilTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// Day number to date by Richards' integer method from the Julian Day Number.
constexpr CivilTime toUtc8(int64_t seconds) {
    CivilTime ct{};
    ct.second = static_cast<int32_t>(seconds % 60);
    const int32_t minutes = static_cast<int32_t>(seconds / 60);
    ct.minute = minutes % 60;
    const int32_t hours = minutes / 60 + 8;
    ct.hour = hours % 24;
    const int32_t days = hours / 24;

    const int64_t a = days + 2472632;
    const int64_t b = (4 * a + 3) / 146097;
    const int64_t c = a - (146097 * b / 4);
    const int64_t d = (4 * c + 3) / 1461;
    const int64_t e = c - (1461 * d / 4);
    const int64_t m = (5 * e + 2) / 153;
    ct.day = static_cast<int32_t>(e - (153 * m + 2) / 5 + 1);
    ct.month = static_cast<int32_t>(m + 3 - 12 * (m / 10));
    ct.year = static_cast<int32_t>(100 * b + d - 4800 + m / 10);
    return ct;
}

static_assert(toUtc8(0).year == 1970 && toUtc8(0).month == 1 && toUtc8(0).day == 1 && toUtc8(0).hour == 8);
static_assert(toUtc8(951782400).month == 2 && toUtc8(951782400).day == 29);  // 2000-02-29 00:00 UTC+8 -> 08:00

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_TIME_HPP
