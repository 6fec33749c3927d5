// Calendar time in the fixed zone eight hours ahead of UTC, without any time-zone database:
// log lines and daily file names must not depend on the machine's zone settings.
#ifndef PEV_LOG_NUV_LOG_TIME_HPP
#define PEV_LOG_NUV_LOG_TIME_HPP

#include <cstddef>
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

// Whether every name a file appender of the mode derives from the path (backups, dated files)
// fits whole; prints why to stderr when not.
bool hasRoomForBackupNames(const char *pLogFile, uint8_t mode, int32_t maxBackupCount);
// "<path>.YYYYMMDD" of the UTC+8 day that the instant falls on.
void formatDailyFileName(char *pBuf, size_t bufSize, const char *pLogFile, int64_t seconds);
class ForkSafeOp;
// fd is open on the file the caller wrote to the path and found beyond maxFileLength; the call
// closes it. Under a lock on that file, and only when the path still names it and it is still
// beyond the limit, renames it to "<path>.1" after shifting the numbered backups up to
// maxBackupCount. A writer that finds it rolled by another meanwhile leaves it. Called inside
// op, which it leaves while it waits for the lock.
void rollCrossedFile(ForkSafeOp &op, int fd, const char *pLogFile, int32_t maxBackupCount, int64_t maxFileLength);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_TIME_HPP
